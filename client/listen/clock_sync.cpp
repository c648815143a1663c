/*
 * Computes the NTP-style clock offset estimate, and maps how far a listener is ahead of the room
 * to no change, a speed trim or a seek.
 */
#include "clock_sync.h"

#include <algorithm>
#include <cmath>

namespace lirune::client {

namespace {

constexpr double kSeekAbove = 0.2;
constexpr double kMaxTrim = 0.02;
constexpr double kDeadBand = 0.003;
constexpr double kTrimSeconds = 1.5; // a gap is trimmed away over about this long

} // namespace

void ClockSync::add(double t0, double r, double s, double t3)
{
    // The round trip leaves out the server's own handling time, and the offset assumes the trip
    // splits evenly each way. For example, t0=0, r=110, s=112 and t3=20 give rtt 18 and offset
    // 101.
    const double rtt = (t3 - t0) - (s - r);
    const double offset = ((r - t0) + (s - t3)) / 2;
    // Written as a negation so that NaN is rejected as well.
    if (!(rtt >= 0))
        return; // impossible: a clock went back during the exchange
    // When the disagreement is more than half of both trips plus 1 ms, the new sample starts the
    // history alone.
    if (m_offset && std::abs(offset - *m_offset) > (rtt + m_rtt) / 2 + 1)
        m_samples.clear();
    m_samples.push_back({offset, rtt});
    if (m_samples.size() > m_keep)
        m_samples.pop_front();
    const auto best =
        std::min_element(m_samples.begin(), m_samples.end(), [](auto& a, auto& b) { return a.rtt < b.rtt; });
    m_offset = best->offset;
    m_rtt = best->rtt;
}

Correction correctionFor(double ahead)
{
    if (std::abs(ahead) > kSeekAbove)
        return {Correction::Kind::Seek, 1.0};
    if (std::abs(ahead) <= kDeadBand)
        return {};
    // For example, 0.015 s ahead gives speed 1 - 0.01 = 0.99, and 0.1 s ahead is clamped to 0.98.
    return {Correction::Kind::Trim, 1.0 - std::clamp(ahead / kTrimSeconds, -kMaxTrim, kMaxTrim)};
}

} // namespace lirune::client
