/*
 * Puts a gate in front of an inner link. While holding, sends and closes are queued with rising
 * sequence numbers instead of reaching the inner link, and release drains them in order up to a
 * mark. Otherwise each call passes straight through.
 */
#include "server/core/room/holding_room_link.h"

namespace lirune::server {

bool HoldingRoomLink::send(ConnectionHandle handle, std::shared_ptr<const Bytes> block)
{
    if (!m_holding)
        return m_inner.send(handle, std::move(block));
    m_waiting.push_back({m_next++, handle, std::move(block)});
    // Only says whether the connection is open now, since the block has not gone out yet.
    return m_inner.isOpen(handle);
}

void HoldingRoomLink::sendMany(std::span<const ConnectionHandle> handles, const std::shared_ptr<const Bytes>& block)
{
    if (!m_holding) {
        m_inner.sendMany(handles, block);
        return;
    }
    for (ConnectionHandle handle : handles)
        m_waiting.push_back({m_next++, handle, block});
}

bool HoldingRoomLink::close(ConnectionHandle handle)
{
    if (!m_holding)
        return m_inner.close(handle);
    // After what was sent to it before: a kicked member still hears why.
    m_waiting.push_back({m_next++, handle, nullptr});
    return m_inner.isOpen(handle);
}

void HoldingRoomLink::release(std::uint64_t mark)
{
    // Only entries numbered below the mark go, so a mark taken earlier leaves anything queued
    // after it waiting.
    while (!m_waiting.empty() && m_waiting.front().seq < mark) {
        Waiting w = std::move(m_waiting.front());
        m_waiting.pop_front();
        if (w.block)
            m_inner.send(w.handle, std::move(w.block));
        else
            m_inner.close(w.handle);
    }
}

void HoldingRoomLink::releaseAll()
{
    release(m_next);
    m_holding = false;
}

} // namespace lirune::server
