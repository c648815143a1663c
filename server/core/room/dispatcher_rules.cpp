// The dispatcher's side of the queue rules: a request past the interval is
// judged, and a refusal is told to its requester alone.
#include "protocol/outgoing.h"
#include "server/core/room/dispatcher.h"
#include "server/core/room/queue_rules.h"

namespace lirune::server {

void RoomDispatcher::judgeRequest(ConnectionHandle handle, const QStringList& columns, qint64 before, qint64 stamp)
{
    QueueEntry candidate;
    for (int i = 0; i < 6 && i < columns.size(); ++i)
        candidate.columns[static_cast<size_t>(i)] = columns[i];
    candidate.key = handle;
    candidate.owner = handle;
    candidate.ownerName = columns[0];
    const int epoch = m_epoch;
    m_rules->check(
        candidate, [this, handle, columns, before, stamp, epoch](const std::optional<QueueRules::Refusal>& refusal) {
            // The verdict may come after a catalogue lookup: the member must
            // still be the one that asked, in the same run of the service.
            const int row = m_users.findHandle(handle);
            if (epoch != m_epoch || row < 0 || m_users.at(row).nickname != columns[0]) {
                log(QStringLiteral("\r\n点歌人已离开，未加入：") + columns[0] + QStringLiteral(" - ") + columns[1]);
                return;
            }
            if (!refusal) {
                AddToQueue(handle, columns);
                return;
            }
            // A refused request does not count against the member's interval.
            OnlineUser* user = m_users.mutableRow(row);
            if (user->lastRequestMs == stamp)
                user->lastRequestMs = before;
            log(QStringLiteral("\r\n已拒绝点歌（%1）：%2 - %3：%4")
                    .arg(refusal->rule, columns[0], columns[1], refusal->text));
            sendTo(handle, proto::roomLine(m_settings.groupName.toStdString(), refusal->text.toStdString()));
        });
}

} // namespace lirune::server
