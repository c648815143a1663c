#include "server/core/room/next_up_notice.h"

#include "protocol/outgoing.h"
#include "server/core/room/queue_times.h"
#include "server/core/room/requester_notice.h"

namespace lirune::server {

NextUpNotice::NextUpNotice(const QueueModel& queue, const UserListModel& users, const QueueTimes& times, Send send,
                           QObject* parent)
    : QObject(parent), m_queue(queue), m_users(users), m_times(times), m_send(std::move(send))
{
    // The times change with every change of the first row and every song
    // start. Checked once the change is done, so the room has sent the
    // queue that shows the row before its requester hears it is next.
    connect(&times, &QueueTimes::changed, this, &NextUpNotice::check, Qt::QueuedConnection);
}

QString NextUpNotice::text(const QString& songName)
{
    return QStringLiteral("下一首就是你点的《") + songName + QStringLiteral("》");
}

void NextUpNotice::check()
{
    // Rows that left the queue are forgotten.
    QSet<quint64> waiting;
    for (const QueueEntry& row : m_queue.rows())
        if (m_told.contains(row.id))
            waiting.insert(row.id);
    m_told = std::move(waiting);
    // With nothing ahead the first row starts at once: it is not "next".
    if (m_queue.isEmpty() || !m_times.songAhead())
        return;
    const QueueEntry& next = m_queue.at(0);
    if (m_told.contains(next.id))
        return;
    m_told.insert(next.id);
    if (const std::optional<ConnectionHandle> handle = requesterConnection(m_users, next)) {
        m_send(*handle, proto::serverNotice(text(next.songName()).toStdString()));
        emit told(*handle, next.songName());
    }
}

} // namespace lirune::server
