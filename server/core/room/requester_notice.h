#pragma once
// Who to tell about a queue row: its requester, while still in the room.
#include <optional>

#include "server/core/room/queue_model.h"
#include "server/core/room/user_list_model.h"

namespace lirune::server {

// The connection that queued the row, while it is still the member that did;
// for a row restored after a restart, a member of the requester's nickname;
// nullopt when the requester is not in the room.
std::optional<ConnectionHandle> requesterConnection(const UserListModel& users, const QueueEntry& entry);

} // namespace lirune::server
