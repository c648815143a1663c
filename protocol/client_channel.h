#pragma once
// The client side of the message channel: one connection to the server.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "channel_event.h"

namespace lirune {

class ClientChannel {
public:
    using Routine = std::function<void(const ChannelEvent&)>;

    explicit ClientChannel(ChannelOptions options = {});
    ~ClientChannel();
    ClientChannel(const ClientChannel&) = delete;
    ClientChannel& operator=(const ClientChannel&) = delete;

    // Connects to `address` (dotted IPv4 or a host name) and blocks until
    // connected or refused. Events reach `routine` one at a time on the
    // channel's delivery thread. A previous connection is closed first.
    bool Connect(const std::string& address, uint16_t port, Routine routine);

    // Queues a message; false when not connected.
    bool Send(std::string_view bytes);

    // Closes the connection; no connection-lost event follows. May be
    // called from the delivery thread.
    void Close();

    bool connected() const;

    // This end's own address on the connection (dotted IPv4); empty when not
    // connected.
    std::string localAddress() const;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
    ChannelOptions m_options;
};

} // namespace lirune
