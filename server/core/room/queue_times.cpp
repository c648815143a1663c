#include "server/core/room/queue_times.h"

#include <QTime>
#include <cmath>

#include "common/http_limits.h"
#include "server/core/audio/audio_player.h"
#include "server/core/playback/play_clock.h"
#include "server/core/playback/song_starter.h"
#include "server/core/room/catalogue_duration.h"
#include "server/core/room/queue_rules.h"

namespace lirune::server {

namespace {

// A person notices a start that moved by a few seconds, not by one tick.
constexpr double kNoticeableMs = 5000;
constexpr auto kLookupTimeout = std::chrono::seconds(5);
constexpr qsizetype kMaxLengthsKept = 10000;

} // namespace

QueueTimes::QueueTimes(const QueueModel& queue, const SongStarter& starter, const AudioPlayer& player,
                       LengthLookup lookup, std::function<double()> clockMs, QObject* parent)
    : QObject(parent), m_queue(queue), m_starter(starter), m_player(player), m_lookup(std::move(lookup)),
      m_clock(clockMs ? std::move(clockMs) : std::function<double()>(&PlayClock::steadyMs))
{
    m_pool.setMaxThreadCount(1);
    connect(&m_queue, &QAbstractItemModel::rowsInserted, this, [this] { refresh(); });
    connect(&m_queue, &QAbstractItemModel::rowsRemoved, this, [this] { refresh(); });
    connect(&m_queue, &QAbstractItemModel::modelReset, this, [this] { refresh(); });
    // A start ends while its row is already gone: the views hear of it even
    // when no time moved much.
    connect(&m_starter, &SongStarter::songStarted, this, [this] { refresh(true); });
    connect(&m_starter, &SongStarter::pausedChanged, this, [this] { refresh(true); });
    // Seeks, a length the player learns late, the clock under a pause.
    connect(&m_timer, &QTimer::timeout, this, [this] { refresh(); });
    m_timer.start(1000);
}

QueueTimes::~QueueTimes()
{
    m_cancel->store(true);
    m_pool.waitForDone();
}

std::optional<double> QueueTimes::catalogueLength(const std::string& musicApiBase, const std::string& songId)
{
    const std::optional<qint64> ms = catalogueDurationMs(musicApiBase, QString::fromStdString(songId));
    if (!ms)
        return std::nullopt;
    return static_cast<double>(*ms) / 1000;
}

QString QueueTimes::waitText(double seconds)
{
    const long minutes = std::lround(seconds / 60);
    return minutes < 1 ? QStringLiteral("即将播放") : QStringLiteral("约 %1 分钟后").arg(minutes);
}

QString QueueTimes::clockText(double seconds)
{
    return QTime::currentTime().addSecs(static_cast<int>(std::lround(seconds))).toString(QStringLiteral("HH:mm"));
}

std::optional<SongAhead> QueueTimes::songAhead() const
{
    if (m_starter.inFlight())
        return std::nullopt;
    const ChannelHandle h = m_starter.channel();
    if (m_player.ChannelState(h) == AudioEngine::State::Stopped)
        return std::nullopt;
    const bool paused = m_starter.paused();
    const bool radio = m_starter.currentSong() && m_starter.currentSong()->radio;
    // A request cuts a radio song off at once, unless it is paused.
    if (radio && !paused)
        return std::nullopt;
    const double position = m_player.livePosition(h);
    const double length = radio ? position : m_player.BytesToSeconds(h, m_player.ChannelLength(h));
    return SongAhead{position, m_clock(), length, paused};
}

bool QueueTimes::paused() const
{
    const std::optional<SongAhead> ahead = songAhead();
    return ahead && ahead->paused;
}

double QueueTimes::averageSeconds() const
{
    std::vector<double> known;
    known.reserve(static_cast<size_t>(m_lengths.size()));
    for (double s : m_lengths)
        known.push_back(s);
    return averageSongSeconds(known);
}

std::vector<double> QueueTimes::starts() const
{
    std::vector<std::optional<double>> lengths;
    lengths.reserve(static_cast<size_t>(m_queue.size()));
    for (const QueueEntry& row : m_queue.rows()) {
        const auto it = m_lengths.constFind(row.columns[3]);
        lengths.push_back(it != m_lengths.constEnd() && *it > 0 ? std::optional<double>(*it) : std::nullopt);
    }
    return expectedStarts(lengths, songAhead(), averageSeconds(), m_clock());
}

std::vector<double> QueueTimes::secondsUntil() const
{
    const double now = m_clock();
    std::vector<double> out;
    for (double at : starts())
        out.push_back((at - now) / 1000);
    return out;
}

void QueueTimes::refresh(bool always)
{
    lookUpMissing();
    // The song playing is one the room has now heard the length of.
    if (const auto& current = m_starter.currentSong(); current && !current->radio) {
        const ChannelHandle h = m_starter.channel();
        const double length = m_player.BytesToSeconds(h, m_player.ChannelLength(h));
        if (length > 0 && !m_lengths.contains(current->entry.columns[3]))
            m_lengths.insert(current->entry.columns[3], length);
    }
    const std::vector<double> at = starts();
    const std::optional<SongAhead> ahead = songAhead();
    const bool paused = ahead && ahead->paused;
    // A song that just began may read as playing a moment later: that the
    // first row now waits for it is news even when the times barely move.
    bool moved = always || at.size() != m_shown.size() || paused != m_shownPaused || ahead.has_value() != m_shownAhead;
    for (size_t i = 0; !moved && i < at.size(); ++i)
        moved = m_queue.at(static_cast<int>(i)).id != m_shown[i].first ||
                std::abs(at[i] - m_shown[i].second) >= kNoticeableMs;
    if (!moved)
        return;
    m_shown.clear();
    for (size_t i = 0; i < at.size(); ++i)
        m_shown.emplace_back(m_queue.at(static_cast<int>(i)).id, at[i]);
    m_shownPaused = paused;
    m_shownAhead = ahead.has_value();
    emit changed();
}

void QueueTimes::lookUpMissing()
{
    // One number per song the room has seen: a bound all the same.
    if (m_lengths.size() > kMaxLengthsKept)
        m_lengths.clear();
    QStringList ids;
    for (const QueueEntry& row : m_queue.rows()) {
        const QString& id = row.columns[3];
        // The id is the requesting client's text: only a catalogue id goes into an address.
        if (isCatalogueSongId(id) && !m_lengths.contains(id) && !m_asked.contains(id)) {
            m_asked.insert(id);
            ids << id;
        }
    }
    if (ids.isEmpty() || !m_lookup)
        return;
    // The destructor waits for this work, so `self` outlives it; what it
    // posts after the object is gone is dropped with it.
    QueueTimes* self = this;
    m_pool.start([self, ids, lookup = m_lookup, cancel = m_cancel] {
        for (const QString& id : ids) {
            if (cancel->load())
                return;
            HttpLimits limits;
            limits.cancel = cancel.get();
            limits.deadline = HttpLimits::Clock::now() + kLookupTimeout;
            ScopedHttpLimits scope(limits);
            const std::optional<double> seconds = lookup(id.toStdString());
            QMetaObject::invokeMethod(
                self, [self, id, seconds] { self->learned(id, seconds); }, Qt::QueuedConnection);
        }
    });
}

void QueueTimes::learned(const QString& songId, std::optional<double> seconds)
{
    m_asked.remove(songId);
    m_lengths.insert(songId, seconds.value_or(0));
    if (seconds)
        emit catalogueLengthLearned(songId, *seconds);
    refresh();
}

void QueueTimes::learnLength(const QString& songId, double seconds)
{
    if (seconds > 0 && m_lengths.value(songId) <= 0)
        m_lengths.insert(songId, seconds);
}

void shareSongLengths(QueueRules& rules, QueueTimes& times)
{
    QObject::connect(&rules, &QueueRules::durationLearned, &times,
                     [&times](const QString& id, qint64 ms) { times.learnLength(id, static_cast<double>(ms) / 1000); });
    QObject::connect(&times, &QueueTimes::catalogueLengthLearned, &rules, [&rules](const QString& id, double seconds) {
        rules.learnDuration(id, std::llround(seconds * 1000));
    });
}

} // namespace lirune::server
