/*
 * Each next() call returns the stored wait and doubles the one after, capped at kCeiling: 1, 2, 4,
 * 8, 16, 30, 30 seconds.
 */
#include "reconnect_backoff.h"

#include <algorithm>

namespace lirune::client {

std::chrono::seconds ReconnectBackoff::next()
{
    const std::chrono::seconds wait = m_next;
    m_next = std::min(m_next * 2, kCeiling);
    return wait;
}

void ReconnectBackoff::toCeiling()
{
    m_next = kCeiling;
}

void ReconnectBackoff::reset()
{
    m_next = kFirst;
}

} // namespace lirune::client
