#pragma once
// The room's link with a gate: while a change the room is about to tell its
// members is not yet on disk, what the room sends (and the connections it
// closes) waits here in order, and goes out once the file holds the change.
// So a member never hears of a request that a crash could still lose.
#include <cstdint>
#include <deque>
#include <memory>

#include "server/core/room/room_link.h"

namespace lirune::server {

class HoldingRoomLink final : public RoomLink {
public:
    explicit HoldingRoomLink(RoomLink& inner) : m_inner(inner) {}

    // From now on everything waits, until releaseAll().
    void hold() { m_holding = true; }
    bool holding() const { return m_holding; }
    // Counts what has waited so far: release(mark()) later lets out exactly that.
    std::uint64_t mark() const { return m_next; }
    // Lets out what waited before `mark`, in order; the gate stays shut.
    void release(std::uint64_t mark);
    // Lets out everything and opens the gate.
    void releaseAll();
    std::size_t waiting() const { return m_waiting.size(); }

    bool send(ConnectionHandle handle, std::shared_ptr<const Bytes> block) override;
    void sendMany(std::span<const ConnectionHandle> handles, const std::shared_ptr<const Bytes>& block) override;
    std::size_t connectionCount() const override { return m_inner.connectionCount(); }
    bool isOpen(ConnectionHandle handle) const override { return m_inner.isOpen(handle); }
    bool close(ConnectionHandle handle) override;

private:
    struct Waiting {
        std::uint64_t seq;
        ConnectionHandle handle;
        std::shared_ptr<const Bytes> block; // empty: close the connection
    };

    RoomLink& m_inner;
    bool m_holding = false;
    std::uint64_t m_next = 0;
    std::deque<Waiting> m_waiting;
};

} // namespace lirune::server
