#pragma once
// How long the client waits before each attempt to get back to a server it
// lost: 1 s, then twice as long each time, never more than 30 s. A server
// that refused the join is asked again only at the longest wait.
#include <chrono>

namespace lirune::client {

class ReconnectBackoff {
public:
    static constexpr std::chrono::seconds kFirst{1};
    static constexpr std::chrono::seconds kCeiling{30};

    // The wait before the next attempt; each call doubles the one after.
    std::chrono::seconds next();
    // Every wait from now on is the longest.
    void toCeiling();
    // Back to the first wait (a connection that held).
    void reset();

private:
    std::chrono::seconds m_next = kFirst;
};

} // namespace lirune::client
