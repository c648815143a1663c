/*
 * Keeps a sliding one-minute window of accepted event times for each address, all under one mutex.
 * Each allow() call first prunes every address, then counts the caller.
 */
#include "address_rate.h"

#include "http_gate.h"

namespace lirune::catalog {

bool AddressRate::allow(const std::string& address, Clock::time_point now)
{
    if (m_perMinute <= 0 || HttpGate::isLoopbackExempt(address))
        return true;
    const auto since = now - std::chrono::minutes(1);
    std::lock_guard lock(m_mutex);
    // Addresses quiet for a minute are forgotten, so the map stays small.
    for (auto it = m_recent.begin(); it != m_recent.end();) {
        while (!it->second.empty() && it->second.front() <= since)
            it->second.pop_front();
        it = it->second.empty() && it->first != address ? m_recent.erase(it) : std::next(it);
    }
    auto& times = m_recent[address];
    // With perMinute 3 and events at 10s, 30s and 50s, a fourth call before 70s is refused, and a
    // refused call adds no time.
    if (times.size() >= static_cast<size_t>(m_perMinute))
        return false;
    times.push_back(now);
    return true;
}

} // namespace lirune::catalog
