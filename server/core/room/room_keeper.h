#pragma once
// Keeps the room across a restart: saves the queue, the song now playing
// with its position, the radio channel, the random-play switch, the queue
// rules and the songs played lately to room.json, and puts them back at
// start-up.
//
// A change of the queue is on disk before the room tells anyone of it: it
// shuts the link's gate, and what the room sends meanwhile waits until the
// file that holds the change is written. The changes of one turn of the
// event loop (one handler), and all that arrive while a write is under way,
// share one write, so a flood of requests costs one write per flush of the
// disk rather than one each.
// The position of the song playing is saved every few seconds and at every
// pause, seek and exit.
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <optional>

#include "server/core/room/holding_room_link.h"
#include "server/core/room/queue_model.h"
#include "server/core/room/room_settings.h"
#include "server/core/room/room_state.h"

namespace lirune::server {

class AudioPlayer;
class QueueRules;
class Radio;
class SongStarter;

class RoomKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int kPositionIntervalMs = 5000;

    // Everything is borrowed and must outlive the keeper. The queue, the
    // song the starter began, its pause and its end are watched here; other
    // changes (settings, a seek) are reported through changed(). `gate` is
    // the link the room sends through; without one nothing waits.
    RoomKeeper(QString path, QueueModel& queue, SongStarter& starter, Radio& radio, const AudioPlayer& player,
               const RoomSettings& settings, HoldingRoomLink* gate = nullptr, QObject* parent = nullptr);
    ~RoomKeeper() override;

    // At start-up, once the service runs: puts the saved room back (unless
    // `fresh`) and starts saving changes.
    void restore(bool fresh);
    // Saves now and waits for the file (before exit); what waited goes out.
    void saveNow();
    // Something the room keeps changed: it is saved once this turn of the
    // event loop is over.
    void changed();
    // The queue changed: the same, and the room's sends wait for the file.
    void queueChanged();
    // The rules whose memory of songs played lately is kept; none: nothing.
    void setQueueRules(QueueRules* rules) { m_rules = rules; }
    // How often the position of a playing song is saved.
    void setPositionIntervalMs(int ms) { m_positionTimer.setInterval(ms); }
    // Files written so far, and whether a write is due or under way (for
    // tests and benchmarks).
    int writes() const { return m_writes; }
    bool busy() const { return m_writing || m_passScheduled; }

    RoomState snapshot() const;
    const QString& path() const { return m_path; }

signals:
    void logAppended(const QString& text);
    // The saved room had random play on: the switch goes on again.
    void randomPlayRestored();
    // The queue rules the saved room ran with.
    void queueRulesRestored(const QueueRuleSettings& rules);

protected:
    bool event(QEvent* e) override;

private:
    void schedulePass();
    void startWrite();
    void written(bool ok, const QString& error);
    void saved(bool ok, const QString& error);
    void apply(const RoomState& state);
    void savePositionIfPlaying();

    QString m_path;
    QueueModel& m_queue;
    SongStarter& m_starter;
    Radio& m_radio;
    const AudioPlayer& m_player;
    const RoomSettings& m_settings;
    HoldingRoomLink* m_gate;
    QueueRules* m_rules = nullptr;
    QTimer m_positionTimer;
    bool m_enabled = false;
    bool m_dirty = false;         // something changed since the last snapshot
    bool m_gateDirty = false;     // ... and it was the queue: the gate is shut for it
    bool m_passScheduled = false; // a write waits for the end of this pass
    bool m_writing = false;       // a write is under way on the writer thread
    // What waited at the gate when the write under way took its snapshot.
    std::optional<std::uint64_t> m_writingCovers;
    int m_writes = 0;
    bool m_failureLogged = false;
    // One writer thread: files are written in the order they were taken, and
    // a slow disk never holds up the room.
    QThreadPool m_writer;
};

} // namespace lirune::server
