#pragma once
// The queue rules a member's request must pass: no duplicates, a cap of
// waiting songs per member, a cool-down for songs just played and a length
// limit. The operator's own actions never come here.
//
// A song's length comes from the catalogue, a web request: while the length
// rule is on and the length of a song is not yet known, its request waits
// for the answer on a worker and is judged when it comes back, against the
// queue as it is then.
#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <optional>

#include "server/core/room/queue_model.h"
#include "server/core/room/recent_songs.h"
#include "server/core/room/room_settings.h"

namespace lirune::server {

class QueueRules : public QObject {
    Q_OBJECT
public:
    // Wall-clock milliseconds since the epoch: the cool-down outlives a restart.
    using Clock = std::function<qint64()>;
    // A song's length in milliseconds from its catalogue id; nullopt when the
    // catalogue does not know it. Runs on a worker thread and may block.
    using DurationLookup = std::function<std::optional<qint64>(const QString& songId)>;

    struct Refusal {
        QString rule; // the rule's name for the log
        QString text; // what the requester is told
    };
    // The verdict: nullopt to queue the request.
    using Verdict = std::function<void(const std::optional<Refusal>&)>;

    // Everything is borrowed and must outlive the rules.
    QueueRules(const RoomSettings& settings, const QueueModel& queue, RecentSongs& recent, Clock clock,
               DurationLookup lookup, QObject* parent = nullptr);
    ~QueueRules() override;

    // Judges `candidate` (owner, owner's nickname and columns filled in);
    // `verdict` runs on this thread, now or once the song's length is known.
    void check(const QueueEntry& candidate, Verdict verdict);

    // A length the catalogue told another part of the room, so this one
    // does not ask it again.
    void learnDuration(const QString& songId, qint64 ms);

    RecentSongs& recent() { return m_recent; }
    qint64 now() const { return m_clock(); }
    // Lookups not yet answered (for tests).
    int pending() const { return m_pending; }

signals:
    // The catalogue told a song's length.
    void durationLearned(const QString& songId, qint64 ms);

private:
    std::optional<Refusal> judge(const QueueEntry& candidate) const;
    // The song's length in ms, once the catalogue told it.
    std::optional<qint64> knownDuration(const QueueEntry& candidate) const;

    const RoomSettings& m_settings;
    const QueueModel& m_queue;
    RecentSongs& m_recent;
    Clock m_clock;
    DurationLookup m_lookup;
    QHash<QString, qint64> m_durations; // by song id
    int m_pending = 0;
    QThreadPool m_workers;
};

} // namespace lirune::server
