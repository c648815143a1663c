#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "message.h"

namespace lirune {

// Names one open connection of a ServerChannel.
using ConnectionHandle = uint32_t;

enum class ChannelEventKind {
    Connected,      // server: a client connected (0)
    Disconnected,   // server: a client disconnected (1)
    Data,           // server (2) and client (1): one whole message arrived
    ConnectionLost, // client: the connection was lost (0)
};

struct ChannelEvent {
    ChannelEventKind kind;
    ConnectionHandle handle = 0; // server side only
    Bytes data;
    // Server data events: held until the program has handled the message. A
    // connection with too many messages held is not read until some go, so
    // what waits for the program stays bounded.
    std::shared_ptr<const void> unhandled = nullptr;
};

// Limits and time-outs shared by both sides; tests shorten the time-outs.
struct ChannelOptions {
    // The largest wrapped message a peer may announce; a larger one closes
    // the connection.
    std::size_t maxMessageSize = kDefaultMaxMessageSize + 64;
    // Silence in the middle of a message after which it is dropped.
    std::chrono::milliseconds stallTimeout{20000};
    // A message being written that makes no progress for this long is given
    // up; the connection's framing is then lost, so it is closed.
    std::chrono::milliseconds writeStallTimeout{20000};
    // Bytes queued for one connection beyond which new messages are dropped,
    // so a peer that stops reading cannot grow our memory without bound.
    std::size_t maxQueuedBytes = 64u * 1024 * 1024;
    // How long a server waits after a connection closes before handing
    // freed memory back to the system (once for a whole wave of leaves).
    std::chrono::milliseconds trimDelay{2000};
    // I/O threads of a server channel.
    int threads = 2;

    // What one peer of a server may do. The machine's own 127.0.0.1 and ::1
    // are exempt from the address cap and the rate: the server's own tools
    // and bridges connect from there. 0 switches a limit off.
    // Connections open at once from one address; more are closed at once.
    int maxConnectionsPerAddress = 16;
    // Messages a connection may send at once, then this many a second; each
    // started 32 KiB of a message costs one more (a picture weighs a few
    // lines). A connection over its rate is not read until it is under.
    int messageBurst = 8;
    int messagesPerSecond = 1;
    // Messages of one connection that the program has not handled yet
    // beyond which the connection is not read.
    int maxUnhandledMessages = 64;
    // How long a client's Connect may wait for an answer.
    std::chrono::milliseconds connectTimeout{10000};
    // The local address a client connects from; empty: the system's choice.
    // Tests play LAN peers from 127.0.0.2 and up.
    std::string localAddress;
};

} // namespace lirune
