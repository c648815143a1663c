#pragma once
// When each waiting row will play, kept current for the views: the lengths
// of the queued songs come from the catalogue (asked once per song, on a
// worker), the song ahead from the player. Tells its views when a time has
// moved enough for a person to notice, not on every tick.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/core/room/expected_start.h"
#include "server/core/room/queue_model.h"

namespace lirune::server {

class AudioPlayer;
class QueueRules;
class SongStarter;

class QueueTimes : public QObject {
    Q_OBJECT
public:
    // A song's length in seconds from its id, nullopt when unknown; blocks,
    // and runs on this object's worker.
    using LengthLookup = std::function<std::optional<double>(const std::string& songId)>;

    // Everything is borrowed and must outlive this object. `clockMs`:
    // monotonic milliseconds, empty for the steady clock.
    QueueTimes(const QueueModel& queue, const SongStarter& starter, const AudioPlayer& player, LengthLookup lookup,
               std::function<double()> clockMs = {}, QObject* parent = nullptr);
    ~QueueTimes() override;

    // The catalogue's length for `songId` in seconds (blocking).
    static std::optional<double> catalogueLength(const std::string& musicApiBase, const std::string& songId);

    // The wait as people say it: "即将播放" under half a minute, else "约 N 分钟后".
    static QString waitText(double seconds);
    // The clock time a row `seconds` from now starts at, "HH:mm".
    static QString clockText(double seconds);

    // Seconds from now until each row starts, in queue order.
    std::vector<double> secondsUntil() const;
    // The song ahead is paused: the times move on with the clock.
    bool paused() const;
    // The song ahead of the queue now, nullopt when the first row would
    // start at once (nothing plays, a start is under way, or a radio song
    // that a request cuts off).
    std::optional<SongAhead> songAhead() const;
    // What a row of unknown length counts as.
    double averageSeconds() const;

    // A length the catalogue told another part of the room, so this one
    // does not ask it again.
    void learnLength(const QString& songId, double seconds);

signals:
    void changed();
    // The catalogue told a song's length.
    void catalogueLengthLearned(const QString& songId, double seconds);

private:
    // Tells the views when a time moved noticeably, or `always`.
    void refresh(bool always = false);
    void lookUpMissing();
    void learned(const QString& songId, std::optional<double> seconds);
    std::vector<double> starts() const;

    const QueueModel& m_queue;
    const SongStarter& m_starter;
    const AudioPlayer& m_player;
    LengthLookup m_lookup;
    std::function<double()> m_clock;
    QHash<QString, double> m_lengths; // song id -> seconds; 0 when the catalogue does not know it
    QSet<QString> m_asked;
    std::vector<std::pair<quint64, double>> m_shown; // row id, start: as the views were last told
    bool m_shownPaused = false;
    bool m_shownAhead = false;
    QTimer m_timer;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    // One look-up at a time, away from the shared pool: a catalogue that
    // hangs holds up nothing else. Last, so it is drained first.
    QThreadPool m_pool;
};

// What the catalogue told the queue rules or the times of a song's length,
// the other learns too: a request is looked up once, not by each.
void shareSongLengths(QueueRules& rules, QueueTimes& times);

} // namespace lirune::server
