/*
 * Forwards the room's link calls to a ServerChannel held by reference, so the channel must outlive
 * this link. The peer address comes back as a std::string and is converted to a QString.
 */
#pragma once
// The room's link over the server's message channel.
#include "protocol/server_channel.h"
#include "server/core/room/room_link.h"

namespace lirune::server {

class ChannelRoomLink final : public RoomLink {
public:
    explicit ChannelRoomLink(ServerChannel& channel) : m_channel(channel) {}

    bool send(ConnectionHandle handle, std::shared_ptr<const Bytes> block) override
    {
        return m_channel.Send(handle, std::move(block));
    }
    void sendMany(std::span<const ConnectionHandle> handles, const std::shared_ptr<const Bytes>& block) override
    {
        // The channel's batch send returns nothing to report, unlike the single send.
        m_channel.Send(handles, block);
    }
    std::size_t connectionCount() const override { return m_channel.ConnectionCount(); }
    bool isOpen(ConnectionHandle handle) const override { return m_channel.isOpen(handle); }
    // Closing maps to the channel's Disconnect, and its result is returned unchanged.
    bool close(ConnectionHandle handle) override { return m_channel.Disconnect(handle); }
    QString peerAddress(ConnectionHandle handle) const override
    {
        return QString::fromStdString(m_channel.peerAddress(handle));
    }

private:
    ServerChannel& m_channel;
};

} // namespace lirune::server
