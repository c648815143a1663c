#pragma once
// Keeps the room across a restart: saves the queue, the song now playing
// with its position, the radio channel and the random-play switch to
// room.json whenever they change (at most once a second), and puts them
// back at start-up.
#include <QObject>
#include <QString>
#include <QThreadPool>

#include "server/core/room/queue_model.h"
#include "server/core/room/room_settings.h"
#include "server/core/room/room_state.h"
#include "server/core/room/write_throttle.h"

namespace lirune::server {

class AudioPlayer;
class Radio;
class SongStarter;

class RoomKeeper : public QObject {
    Q_OBJECT
public:
    // Everything is borrowed and must outlive the keeper. The queue, the
    // song the starter began and its pause are watched here; other changes
    // (settings, progress) are reported through changed().
    RoomKeeper(QString path, QueueModel& queue, SongStarter& starter, Radio& radio, const AudioPlayer& player,
               const RoomSettings& settings, int intervalMs = 1000, QObject* parent = nullptr);
    ~RoomKeeper() override;

    // At start-up, once the service runs: puts the saved room back (unless
    // `fresh`) and starts saving changes.
    void restore(bool fresh);
    // Saves now and waits for the file (before exit).
    void saveNow();
    // Something the room keeps changed: it is saved soon.
    void changed();

    RoomState snapshot() const;
    const QString& path() const { return m_path; }

signals:
    void logAppended(const QString& text);
    // The saved room had random play on: the switch goes on again.
    void randomPlayRestored();

private:
    void save();
    void saved(bool ok, const QString& error);
    void apply(const RoomState& state);

    QString m_path;
    QueueModel& m_queue;
    SongStarter& m_starter;
    Radio& m_radio;
    const AudioPlayer& m_player;
    const RoomSettings& m_settings;
    WriteThrottle m_throttle;
    bool m_enabled = false;
    bool m_failureLogged = false;
    // One writer thread: files are written in the order they were taken, and
    // a slow disk never holds up the room.
    QThreadPool m_writer;
};

} // namespace lirune::server
