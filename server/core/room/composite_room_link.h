#pragma once
// The room's one link over two kinds of member: connections of the message
// channel (desktop clients) and members in this process (web guests). Their
// handles come from disjoint ranges, so each call goes to the link that
// owns the handle.
#include "server/core/room/guest_room_link.h"
#include "server/core/room/room_link.h"

#include <vector>

namespace lirune::server {

class CompositeRoomLink final : public RoomLink {
public:
    CompositeRoomLink(RoomLink& connections, GuestRoomLink& guests) : m_connections(connections), m_guests(guests) {}

    bool send(ConnectionHandle handle, std::shared_ptr<const Bytes> block) override
    {
        return of(handle).send(handle, std::move(block));
    }
    // On the room's thread; the buffer is reused, and neither link calls
    // back into this one while it is filled.
    void sendMany(std::span<const ConnectionHandle> handles, const std::shared_ptr<const Bytes>& block) override
    {
        m_buffer.clear();
        for (ConnectionHandle handle : handles) {
            if (GuestRoomLink::owns(handle))
                m_guests.send(handle, block);
            else
                m_buffer.push_back(handle);
        }
        m_connections.sendMany(m_buffer, block);
    }
    std::size_t connectionCount() const override
    {
        return m_connections.connectionCount() + m_guests.connectionCount();
    }
    bool isOpen(ConnectionHandle handle) const override { return of(handle).isOpen(handle); }
    bool close(ConnectionHandle handle) override { return of(handle).close(handle); }
    QString peerAddress(ConnectionHandle handle) const override { return of(handle).peerAddress(handle); }

private:
    RoomLink& of(ConnectionHandle handle) const
    {
        return GuestRoomLink::owns(handle) ? static_cast<RoomLink&>(m_guests) : m_connections;
    }

    RoomLink& m_connections;
    GuestRoomLink& m_guests;
    std::vector<ConnectionHandle> m_buffer;
};

} // namespace lirune::server
