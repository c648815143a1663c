#pragma once
// The room's link to members that live in this process (the web guests):
// each has a handle as a connection has, what it says reaches the room as
// the channel's events do, posted to the room's thread, and what the room
// sends it is handed over on that thread. No socket and no thread per member.
// Everything here runs on the thread that owns the link (the room's).
#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "server/core/room/room_link.h"

namespace lirune::server {

// One member's side of the link.
class RoomMember {
public:
    virtual ~RoomMember() = default;
    // One block the room sent to this member, encoded as on the wire.
    virtual void received(const std::shared_ptr<const Bytes>& block) = 0;
    // The room closed this member's place (its connection, as it were, was
    // lost). Nothing more comes, and the member must not call the link again.
    virtual void closed() = 0;
};

class GuestRoomLink final : public QObject, public RoomLink {
public:
    using Room = std::function<void(const ChannelEvent&)>;

    // Handles of members have the top bit set; the channel's count up from 1.
    static constexpr ConnectionHandle kHandleBit = 0x80000000u;
    static bool owns(ConnectionHandle handle) { return (handle & kHandleBit) != 0; }

    explicit GuestRoomLink(QObject* parent = nullptr);
    // Members still attached are closed.
    ~GuestRoomLink() override;

    // The room's side. `room` takes the members' events (on this thread)
    // from now on.
    void open(Room room);
    // The room stopped: every member is closed, and events not yet taken are
    // dropped, as a stopped channel delivers nothing more.
    void shut();
    bool accepting() const { return static_cast<bool>(m_room); }

    // The member's side. A new member, or none while the room is not open.
    std::optional<ConnectionHandle> attach(RoomMember* member);
    // One whole message (encoded as on the wire) from the member to the room;
    // false when the member's place is closed.
    bool deliver(ConnectionHandle handle, Bytes message);
    // The member leaves: the room hears it as a disconnection. The member is
    // not called again, so it may go at once.
    void detach(ConnectionHandle handle);

    // RoomLink: what the room does with members' handles.
    bool send(ConnectionHandle handle, std::shared_ptr<const Bytes> block) override;
    std::size_t connectionCount() const override { return m_open; }
    bool isOpen(ConnectionHandle handle) const override;
    bool close(ConnectionHandle handle) override;

private:
    struct Place {
        RoomMember* member = nullptr;
        bool open = true; // false once the room closed it: only `closed` is still to come
    };
    struct Outgoing {
        ConnectionHandle handle;
        std::shared_ptr<const Bytes> block; // null: the place was closed
    };

    void toRoom(ChannelEvent event);
    void toMembers(Outgoing outgoing);
    void handOver();

    Room m_room;
    int m_generation = 0; // events posted before a shut are dropped
    ConnectionHandle m_lastHandle = 0;
    std::unordered_map<ConnectionHandle, Place> m_places;
    std::size_t m_open = 0;
    // In the order the room sent them: a block sent to many members is handed
    // to each in turn before the next block, so members can share its decoding.
    std::deque<Outgoing> m_outbox;
    bool m_handOverPosted = false;
};

} // namespace lirune::server
