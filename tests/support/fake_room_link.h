#pragma once
// A RoomLink with no network behind it: the connections it holds open are a
// set the test or fuzz target fills, and what the room sends is handed to
// `onSend`.
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "server/core/room/room_link.h"

namespace lirune::test {

class FakeRoomLink final : public server::RoomLink {
public:
    std::set<ConnectionHandle> open;
    // Closed by the room, in order; the channel would deliver their leaves.
    std::vector<ConnectionHandle> closed;
    std::function<void(ConnectionHandle, const std::shared_ptr<const Bytes>&)> onSend;

    bool send(ConnectionHandle handle, std::shared_ptr<const Bytes> block) override
    {
        if (onSend)
            onSend(handle, block);
        return open.count(handle) != 0;
    }
    std::size_t connectionCount() const override { return open.size(); }
    bool isOpen(ConnectionHandle handle) const override { return open.count(handle) != 0; }
    bool close(ConnectionHandle handle) override
    {
        if (!open.erase(handle))
            return false;
        closed.push_back(handle);
        return true;
    }
};

} // namespace lirune::test
