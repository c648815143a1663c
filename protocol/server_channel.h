#pragma once
// The server side of the message channel: listens on a port, serves many
// connections, each named by a ConnectionHandle.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "channel_event.h"

namespace lirune {

class ServerChannel {
public:
    using Routine = std::function<void(const ChannelEvent&)>;

    explicit ServerChannel(ChannelOptions options = {});
    ~ServerChannel();
    ServerChannel(const ServerChannel&) = delete;
    ServerChannel& operator=(const ServerChannel&) = delete;

    // Binds every local IPv4 address at `port` (0 picks a free one) and
    // starts accepting. `routine` is called on the channel's threads; calls
    // for different connections may overlap, calls for one never do.
    bool Listen(uint16_t port, Routine routine);

    // Queues a message for one connection; false when no open connection has
    // that handle. Callable from any thread.
    bool Send(ConnectionHandle handle, std::string_view bytes);
    // The same block can be queued to many connections without copies.
    bool Send(ConnectionHandle handle, std::shared_ptr<const Bytes> bytes);
    // One block to many connections, queued a slice at a time under the lock,
    // each slice's writes started once it is queued; handles that are not
    // open are skipped. Returns how many took it.
    std::size_t Send(std::span<const ConnectionHandle> handles, std::shared_ptr<const Bytes> bytes);

    std::size_t ConnectionCount() const;

    // Totals since the last Listen, over every connection: for diagnostics
    // and for tests that must know the server has seen something.
    struct Counters {
        std::uint64_t bytesRead = 0;
        std::uint64_t unfinishedDropped = 0;  // half messages or frames dropped after a stall
        std::uint64_t refusedConnections = 0; // over their address's cap
    };
    Counters counters() const;

    // Closes one connection as if the peer had left: the routine receives
    // its disconnected event. False when no open connection has the handle.
    bool Disconnect(ConnectionHandle handle);

    bool isOpen(ConnectionHandle handle) const;
    // The address the connection comes from ("192.168.1.5"); empty when no
    // open connection has the handle.
    std::string peerAddress(ConnectionHandle handle) const;

    // Closes everything and returns once the channel's threads have ended;
    // nothing is delivered afterwards. Must not be called from the routine.
    void Stop();

    bool listening() const;
    uint16_t localPort() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
    ChannelOptions m_options;
};

} // namespace lirune
