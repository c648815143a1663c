#include "server/core/room/guest_room_link.h"

namespace lirune::server {

GuestRoomLink::GuestRoomLink(QObject* parent) : QObject(parent) {}

GuestRoomLink::~GuestRoomLink()
{
    m_outbox.clear();
    // Members outlive the room (the web side goes later): they learn it now.
    auto places = std::move(m_places);
    for (auto& [handle, place] : places)
        place.member->closed();
}

void GuestRoomLink::open(Room room)
{
    ++m_generation;
    m_room = std::move(room);
}

void GuestRoomLink::shut()
{
    ++m_generation;
    m_room = {};
    for (auto& [handle, place] : m_places) {
        if (!place.open)
            continue;
        place.open = false;
        --m_open;
        toMembers({handle, nullptr});
    }
}

std::optional<ConnectionHandle> GuestRoomLink::attach(RoomMember* member)
{
    if (!accepting() || !member)
        return std::nullopt;
    ConnectionHandle handle = 0;
    do {
        m_lastHandle = (m_lastHandle + 1) & ~kHandleBit;
        handle = kHandleBit | m_lastHandle;
    } while (m_lastHandle == 0 || m_places.count(handle));
    m_places.emplace(handle, Place{member, true});
    ++m_open;
    toRoom({ChannelEventKind::Connected, handle, {}});
    return handle;
}

bool GuestRoomLink::deliver(ConnectionHandle handle, Bytes message)
{
    auto it = m_places.find(handle);
    if (it == m_places.end() || !it->second.open)
        return false;
    toRoom({ChannelEventKind::Data, handle, std::move(message)});
    return true;
}

void GuestRoomLink::detach(ConnectionHandle handle)
{
    auto it = m_places.find(handle);
    if (it == m_places.end())
        return;
    const bool wasOpen = it->second.open;
    m_places.erase(it);
    if (wasOpen) {
        --m_open;
        toRoom({ChannelEventKind::Disconnected, handle, {}});
    }
}

bool GuestRoomLink::send(ConnectionHandle handle, std::shared_ptr<const Bytes> block)
{
    if (!isOpen(handle) || !block)
        return false;
    toMembers({handle, std::move(block)});
    return true;
}

bool GuestRoomLink::isOpen(ConnectionHandle handle) const
{
    auto it = m_places.find(handle);
    return it != m_places.end() && it->second.open;
}

bool GuestRoomLink::close(ConnectionHandle handle)
{
    auto it = m_places.find(handle);
    if (it == m_places.end() || !it->second.open)
        return false;
    it->second.open = false;
    --m_open;
    toMembers({handle, nullptr});
    toRoom({ChannelEventKind::Disconnected, handle, {}});
    return true;
}

void GuestRoomLink::toRoom(ChannelEvent event)
{
    if (!m_room)
        return;
    // Posted, as the channel posts: the room handles one event at a time,
    // never inside a member's call or inside another of its own handlers.
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation, event = std::move(event)] {
            if (generation == m_generation && m_room)
                m_room(event);
        },
        Qt::QueuedConnection);
}

void GuestRoomLink::toMembers(Outgoing outgoing)
{
    m_outbox.push_back(std::move(outgoing));
    if (m_handOverPosted)
        return;
    // One hand-over for everything the room sends in one go, however many
    // members it goes to.
    m_handOverPosted = true;
    QMetaObject::invokeMethod(
        this, [this] { handOver(); }, Qt::QueuedConnection);
}

void GuestRoomLink::handOver()
{
    m_handOverPosted = false;
    std::deque<Outgoing> batch;
    batch.swap(m_outbox);
    for (Outgoing& o : batch) {
        // Looked up each time: a member may leave while it is handed something.
        auto it = m_places.find(o.handle);
        if (it == m_places.end())
            continue;
        RoomMember* member = it->second.member;
        if (o.block) {
            member->received(o.block);
        } else {
            m_places.erase(it);
            member->closed();
        }
    }
}

} // namespace lirune::server
