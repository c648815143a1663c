#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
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
    // How long a client's Connect may wait for an answer.
    std::chrono::milliseconds connectTimeout{10000};
};

} // namespace lirune
