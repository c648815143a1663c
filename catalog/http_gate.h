#pragma once
// The catalogue's front door. One thread holds every connection that is
// waiting (for its first request or between keep-alive requests) and reads
// request heads itself; a worker is taken only once a whole head has
// arrived, and given back when the answer is out. So slow or silent clients
// cost a file descriptor, not a worker: a head must be complete within the
// request deadline counted from its first byte (or from the connection's
// opening), whatever trickles in meanwhile, and one address may hold only
// so many connections. The machine's own loopback address is exempt from
// the per-address cap: the server fetches from its own catalogue.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace httplib {
class Stream;
}

namespace lirune::catalog {

struct GateLimits {
    int requestSeconds = 10;      // a whole request (head and body); 0: off
    int connectionsPerAddress = 16; // 0: off
    int writeTimeoutSeconds = 20; // a reader that takes nothing this long is dropped; 0: off
    int keepAliveSeconds = 15;    // an idle kept-alive connection is closed after this
    size_t workers = 48;
    size_t maxConnections = 4000; // all addresses together
};

class HttpGate {
public:
    static constexpr size_t kRequestsPerConnection = 1000;

    // Answers one request read from the stream; false to close the
    // connection. `close` asks for a last answer; `closed` says the answer
    // ended the connection.
    using Serve = std::function<bool(httplib::Stream& stream, bool close, bool& closed)>;

    HttpGate(GateLimits limits, Serve serve);
    ~HttpGate(); // stops
    HttpGate(const HttpGate&) = delete;
    HttpGate& operator=(const HttpGate&) = delete;

    // The port bound (the one given, or a free one for 0); -1 on failure.
    int bind(const std::string& host, uint16_t port);
    // Serves until stop(); call bind() first.
    void run();
    // Ends run() and every connection; safe from any thread.
    void stop();

    static bool isLoopbackExempt(const std::string& address);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace lirune::catalog
