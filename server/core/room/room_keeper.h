#pragma once
// Keeps the room across a restart: saves the queue, the song now playing
// with its position, the radio channel and the random-play switch to
// room.json whenever they change (at most once a second), and puts them
// back at start-up.
#include <QObject>
#include <QString>
#include <QThreadPool>

#include "server/core/room/room_state.h"
#include "server/core/room/write_throttle.h"

namespace lirune::server {

class ServerCore;

class RoomKeeper : public QObject {
    Q_OBJECT
public:
    RoomKeeper(ServerCore* core, QString path, int intervalMs = 1000, QObject* parent = nullptr);
    ~RoomKeeper() override;

    // At start-up, once the service runs: puts the saved room back (unless
    // `fresh`) and starts saving changes.
    void restore(bool fresh);
    // Saves now and waits for the file (before exit).
    void saveNow();

    RoomState snapshot() const;
    const QString& path() const { return m_path; }

private:
    void changed();
    void save();
    void saved(bool ok, const QString& error);
    void apply(const RoomState& state);

    ServerCore* m_core;
    QString m_path;
    WriteThrottle m_throttle;
    bool m_enabled = false;
    bool m_failureLogged = false;
    // One writer thread: files are written in the order they were taken, and
    // a slow disk never holds up the room.
    QThreadPool m_writer;
};

} // namespace lirune::server
