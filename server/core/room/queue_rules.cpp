/*
 * Decides whether a member's request may join the queue. check runs the quick rules in judge at
 * once and answers through the verdict callback. The catalogue query goes to a two-thread pool
 * only when the length rule is on, the song has an id, a lookup exists and its length is unknown.
 * The reply then comes back to this object's thread, which records the length and judges again
 * against the queue as it is then. judge and learnDuration share a bounded cache of learned
 * lengths.
 */
#include "server/core/room/queue_rules.h"

#include <QPointer>

namespace lirune::server {

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr int kMaxKnownDurations = 2000;

// Whether `row` is the member's own: the connection that queued it, or for a
// row restored after a restart, the member of that nickname.
bool sameRequester(const QueueEntry& row, const QueueEntry& candidate)
{
    // Owners above 32 bits are the ids of restored rows, which no connection has, so only the
    // nickname can match them. A live row must match both connection and nickname, so the same
    // handle under another name does not count.
    if (row.owner > 0xffffffffull)
        return row.ownerNickname() == candidate.ownerNickname();
    return row.owner == candidate.owner && row.ownerNickname() == candidate.ownerNickname();
}

QString quoted(const QueueEntry& e)
{
    return QStringLiteral("《") + e.songName() + QStringLiteral("》");
}

} // namespace

QueueRules::QueueRules(const RoomSettings& settings, const QueueModel& queue, RecentSongs& recent, Clock clock,
                       DurationLookup lookup, QObject* parent)
    : QObject(parent), m_settings(settings), m_queue(queue), m_recent(recent), m_clock(std::move(clock)),
      m_lookup(std::move(lookup))
{
    // At most two catalogue lookups run at once; further requests wait in the pool's queue.
    m_workers.setMaxThreadCount(2);
}

QueueRules::~QueueRules()
{
    // Blocks until every started lookup has returned.
    m_workers.waitForDone();
}

std::optional<qint64> QueueRules::knownDuration(const QueueEntry& candidate) const
{
    const auto it = m_durations.constFind(candidate.columns[3].trimmed());
    return it == m_durations.constEnd() ? std::nullopt : std::optional<qint64>(*it);
}

void QueueRules::learnDuration(const QString& songId, qint64 ms)
{
    // At 2000 entries the whole cache is dropped rather than one entry evicted; songs no longer
    // known are simply looked up again.
    if (m_durations.size() >= kMaxKnownDurations)
        m_durations.clear();
    m_durations.insert(songId, ms);
}

void QueueRules::check(const QueueEntry& candidate, Verdict verdict)
{
    // A request the quick rules refuse needs no lookup.
    const QString id = candidate.columns[3].trimmed();
    // Songs without an id have no length to look up.
    if (std::optional<Refusal> refusal = judge(candidate);
        refusal || m_settings.queueRules.maxSongMinutes <= 0 || id.isEmpty() || !m_lookup || knownDuration(candidate)) {
        // Answered at once when judge refuses, the length rule is off, there is no id or no
        // lookup, or the length is already cached; in each case judge has already seen all it can.
        verdict(refusal);
        return;
    }
    // Counts lookups until their reply reaches this thread; no decrement happens if the object is
    // gone by then.
    ++m_pending;
    QPointer<QueueRules> self(this);
    // The worker gets copies of the lookup, id, candidate and verdict, so it reads no member while
    // it runs.
    m_workers.start([self, lookup = m_lookup, id, candidate, verdict = std::move(verdict)] {
        const std::optional<qint64> ms = lookup(id);
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, ms, candidate, verdict] {
                if (!self)
                    return;
                --self->m_pending;
                // Only what the catalogue knows is kept: a catalogue that did
                // not answer is asked again by the next request.
                if (ms) {
                    self->learnDuration(id, *ms);
                    // Through shareSongLengths this also tells QueueTimes, so it does not ask the
                    // catalogue for the same song.
                    emit self->durationLearned(id, *ms);
                }
                // Judged against the room as it is now: the queue may have
                // changed while the catalogue answered.
                verdict(self->judge(candidate));
            },
            Qt::QueuedConnection);
    });
}

std::optional<QueueRules::Refusal> QueueRules::judge(const QueueEntry& candidate) const
{
    const QueueRuleSettings& rules = m_settings.queueRules;
    const QString key = songKey(candidate);
    if (rules.noDuplicates) {
        // The song playing counts as waiting too: a request for id 42 is refused while "id:42"
        // plays or sits anywhere in the queue.
        bool waiting = m_recent.playingKey() == key;
        for (const QueueEntry& row : m_queue.rows())
            waiting = waiting || songKey(row) == key;
        if (waiting)
            return Refusal{QStringLiteral("不重复点歌"), quoted(candidate) + QStringLiteral("已在队列中")};
    }
    if (rules.maxWaitingPerUser > 0) {
        int mine = 0;
        for (const QueueEntry& row : m_queue.rows())
            mine += sameRequester(row, candidate) ? 1 : 0;
        if (mine >= rules.maxWaitingPerUser)
            return Refusal{QStringLiteral("每人等待上限"),
                           QStringLiteral("你已有 %1 首歌在等待，最多 %2 首").arg(mine).arg(rules.maxWaitingPerUser)};
    }
    if (rules.replayCooldownMinutes > 0) {
        if (const std::optional<qint64> at = m_recent.finishedAt(key)) {
            // Clamped at zero so a clock set back shows no negative minutes. With a 30-minute
            // cool-down and a finish 12.5 minutes ago, ago is 750000 ms: the text says 12 minutes
            // ago and (1800000 - 750000 + 59999) / 60000 = 18 minutes to wait, rounding the wait
            // up.
            const qint64 ago = std::max<qint64>(0, m_clock() - *at);
            const qint64 cooldown = rules.replayCooldownMinutes * kMinuteMs;
            if (ago < cooldown)
                return Refusal{QStringLiteral("重播冷却"),
                               quoted(candidate) + QStringLiteral("%1 分钟前刚播放过，请 %2 分钟后再点")
                                                       .arg(ago / kMinuteMs)
                                                       .arg((cooldown - ago + kMinuteMs - 1) / kMinuteMs)};
        }
    }
    if (rules.maxSongMinutes > 0) {
        const std::optional<qint64> known = knownDuration(candidate);
        // Only a cached length can refuse; an unknown one passes. A 601000 ms song against a
        // 10-minute limit is refused and shown as 11 minutes, the length rounded up.
        if (known && *known > rules.maxSongMinutes * kMinuteMs)
            return Refusal{QStringLiteral("时长限制"),
                           quoted(candidate) + QStringLiteral("时长 %1 分钟，超过 %2 分钟的限制")
                                                   .arg((*known + kMinuteMs - 1) / kMinuteMs)
                                                   .arg(rules.maxSongMinutes)};
    }
    return std::nullopt;
}

} // namespace lirune::server
