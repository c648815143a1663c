#pragma once
// What the room needs of the connections it serves: the dispatcher sends
// through this, the server over its channel and tests and fuzzing over a
// fake that records what went out.
#include <cstddef>
#include <QString>
#include <memory>
#include <span>

#include "protocol/channel_event.h"

namespace lirune::server {

class RoomLink {
public:
    virtual ~RoomLink() = default;

    // Queues one encoded block for a connection; the same block may go to
    // many. False when no open connection has the handle.
    virtual bool send(ConnectionHandle handle, std::shared_ptr<const Bytes> block) = 0;
    // The same block to each of `handles`, as send() in turn would; a link
    // over the network overrides it to queue them all in one pass.
    virtual void sendMany(std::span<const ConnectionHandle> handles, const std::shared_ptr<const Bytes>& block)
    {
        for (ConnectionHandle handle : handles)
            send(handle, block);
    }
    // Open connections, joined or not.
    virtual std::size_t connectionCount() const = 0;
    virtual bool isOpen(ConnectionHandle handle) const = 0;
    // Closes a connection as if the peer had left: its leave follows as an
    // event of its own. False when no open connection has the handle.
    virtual bool close(ConnectionHandle handle) = 0;
    // The address a connection comes from, as the network says, not as the
    // peer reports it; empty when not known.
    virtual QString peerAddress(ConnectionHandle) const { return {}; }
};

} // namespace lirune::server
