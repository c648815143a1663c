#pragma once
// The server's clock learnt NTP-style: each exchange gives the offset of the
// server's clock from ours and the round trip it took; the estimate is the
// offset of the sample with the shortest round trip of the last few, whose
// error is at most half that trip. A sample that disagrees with the
// estimate by more than both trips allow means a clock jumped: the samples
// before it are dropped. The guest page's listen.js keeps the same rules.
#include <deque>
#include <optional>

namespace lirune::client {

class ClockSync {
public:
    explicit ClockSync(size_t keep = 8) : m_keep(keep) {}

    // Our time on sending `t0` and on receipt `t3`; the server's on receipt
    // `r` and on answering `s` (milliseconds, each on its own clock).
    void add(double t0, double r, double s, double t3);
    void clear() { m_samples.clear(), m_offset.reset(); }

    // Server time minus ours; unset until a sample came.
    std::optional<double> offset() const { return m_offset; }
    double roundTrip() const { return m_rtt; }

private:
    struct Sample {
        double offset;
        double rtt;
    };
    size_t m_keep;
    std::deque<Sample> m_samples;
    std::optional<double> m_offset;
    double m_rtt = 0;
};

// How a listener closes the gap to the room: nothing within a few
// milliseconds, a speed trim of at most 2 % (pitch kept) below 200 ms, a
// seek beyond.
struct Correction {
    enum class Kind { None, Trim, Seek } kind = Kind::None;
    double speed = 1.0;
};
// `ahead`: seconds the listener is ahead of the room (negative: behind).
Correction correctionFor(double ahead);

} // namespace lirune::client
