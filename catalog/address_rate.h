#pragma once
// At most `perMinute` events per address in any minute (0: no limit); the
// machine's own loopback address is never limited. Thread-safe.
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace lirune::catalog {

class AddressRate {
public:
    using Clock = std::chrono::steady_clock;

    explicit AddressRate(int perMinute) : m_perMinute(perMinute) {}

    // Counts one event; false (and not counted) when the address is over its rate.
    bool allow(const std::string& address, Clock::time_point now = Clock::now());

private:
    int m_perMinute;
    std::mutex m_mutex;
    std::map<std::string, std::deque<Clock::time_point>> m_recent;
};

} // namespace lirune::catalog
