#include "server/core/room/requester_notice.h"

namespace lirune::server {

std::optional<ConnectionHandle> requesterConnection(const UserListModel& users, const QueueEntry& entry)
{
    const QString& nickname = entry.ownerNickname();
    // Restored rows have owners above every handle.
    if (entry.owner <= 0xffffffffull) {
        const int row = users.findHandle(static_cast<ConnectionHandle>(entry.owner));
        if (row >= 0 && users.at(row).nickname == nickname)
            return users.at(row).handle;
        // The connection that queued it left (or is someone else by now).
        if (!entry.ownerName.isEmpty())
            return std::nullopt;
    }
    for (const OnlineUser& u : users.rows())
        if (u.nickname == nickname)
            return u.handle;
    return std::nullopt;
}

} // namespace lirune::server
