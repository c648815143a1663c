#pragma once
// A token bucket on a millisecond clock the caller gives, so tests can run
// it on a clock of their own.
#include <QtGlobal>
#include <algorithm>

namespace lirune::server {

class RateLimiter {
public:
    RateLimiter() = default;
    RateLimiter(double burst, double perSecond) : m_burst(burst), m_perSecond(perSecond), m_tokens(burst) {}

    // Takes `cost` tokens at time `nowMs` when there are enough.
    bool take(qint64 nowMs, double cost = 1)
    {
        if (m_lastMs >= 0)
            m_tokens = std::min(m_burst, m_tokens + (nowMs - m_lastMs) * m_perSecond / 1000.0);
        m_lastMs = nowMs;
        if (m_tokens < cost)
            return false;
        m_tokens -= cost;
        return true;
    }

private:
    double m_burst = 1;
    double m_perSecond = 1;
    double m_tokens = 1;
    qint64 m_lastMs = -1;
};

} // namespace lirune::server
