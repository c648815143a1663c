#pragma once
// Bounds for the HTTP exchanges of one piece of background work. While a
// ScopedHttpLimits lives on a thread, every exchange made on that thread (the
// catalogue calls included) ends when the overall deadline passes, when the
// body grows past the byte cap, or when the cancel flag is raised; it then
// gives what a failed exchange gives (empty bytes). Scopes nest: an inner one
// can only tighten the outer one.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lirune {

struct HttpLimits {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::time_point::max(); // max: none
    std::int64_t maxBytes = 0;                             // 0: no cap
    const std::atomic<bool>* cancel = nullptr;             // raised: stop now

    // The limits now in force on this thread (none when no scope is open).
    static HttpLimits current();
    bool expired() const;
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

class ScopedHttpLimits {
public:
    explicit ScopedHttpLimits(const HttpLimits& limits);
    ~ScopedHttpLimits();
    ScopedHttpLimits(const ScopedHttpLimits&) = delete;
    ScopedHttpLimits& operator=(const ScopedHttpLimits&) = delete;

private:
    HttpLimits m_saved;
    bool m_hadSaved;
};

struct HttpStreamResult {
    bool ok = false;           // the whole body arrived with a 2xx status
    int status = 0;            // 0 when no response came
    std::int64_t received = 0; // body bytes handed to the sink
    std::string contentType;   // media type of the final response, lower case, without parameters
};

// A GET following redirects whose body goes to `sink` piece by piece instead
// of memory (for downloads). `sink` returns false to stop the transfer (for
// a failed write). `progress(received, total)` runs on the calling thread;
// total is 0 while unknown. The limits in force apply, the byte cap included.
HttpStreamResult HttpGetStream(const std::string& url, const std::function<bool(std::string_view)>& sink,
                               const std::function<void(std::int64_t, std::int64_t)>& progress = {});

} // namespace lirune
