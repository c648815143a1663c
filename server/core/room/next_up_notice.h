#pragma once
// "You're next": when a row becomes the next to play behind a song that is
// playing, its requester alone is told, once per row.
#include <QObject>
#include <QSet>
#include <functional>

#include "protocol/message.h"
#include "server/core/room/queue_model.h"
#include "server/core/room/user_list_model.h"

namespace lirune::server {

class QueueTimes;

class NextUpNotice : public QObject {
    Q_OBJECT
public:
    using Send = std::function<void(ConnectionHandle, PackedBlock)>;

    // Everything is borrowed and must outlive this object; `send` puts a
    // message on one member's connection.
    NextUpNotice(const QueueModel& queue, const UserListModel& users, const QueueTimes& times, Send send,
                 QObject* parent = nullptr);

    // "下一首就是你点的《…》"
    static QString text(const QString& songName);

    // Tells row 0's requester if row 0 is next and has not been told.
    void check();

signals:
    // The requester on `handle` was told that `songName` is next.
    void told(ConnectionHandle handle, const QString& songName);

private:
    const QueueModel& m_queue;
    const UserListModel& m_users;
    const QueueTimes& m_times;
    Send m_send;
    QSet<quint64> m_told; // row ids, while they wait
};

} // namespace lirune::server
