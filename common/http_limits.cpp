/*
 * Keeps HTTP limits per thread and runs a streaming GET under them. A ScopedHttpLimits merges its
 * limits into the thread's current ones and restores the earlier state when destroyed, so nested
 * scopes end in reverse order; current() returns that state. HttpGetStream hands the caller's sink
 * to performHttp and reports the status, the bytes accepted and the media type.
 */
#include "http_limits.h"

#include <algorithm>
#include <cctype>

#include "http_transport.h"

namespace lirune {

namespace {

thread_local bool hasLimits = false;
thread_local HttpLimits threadLimits;

} // namespace

HttpLimits HttpLimits::current()
{
    // With no scope open, the defaults: no deadline, no byte cap, no cancel flag.
    return hasLimits ? threadLimits : HttpLimits{};
}

bool HttpLimits::expired() const
{
    return deadline != Clock::time_point::max() && Clock::now() >= deadline;
}

ScopedHttpLimits::ScopedHttpLimits(const HttpLimits& limits) : m_saved(threadLimits), m_hadSaved(hasLimits)
{
    HttpLimits merged = limits;
    if (hasLimits) {
        merged.deadline = std::min(threadLimits.deadline, limits.deadline);
        // Caps merge so that 0 never loosens one: outer 1000 and inner 500 give 500, outer 1000
        // and inner 0 give 1000; with no outer cap the inner one stands.
        if (threadLimits.maxBytes > 0)
            merged.maxBytes =
                limits.maxBytes > 0 ? std::min(threadLimits.maxBytes, limits.maxBytes) : threadLimits.maxBytes;
        // An inner scope without a flag keeps the outer one's flag.
        if (!merged.cancel)
            merged.cancel = threadLimits.cancel;
    }
    threadLimits = merged;
    hasLimits = true;
}

ScopedHttpLimits::~ScopedHttpLimits()
{
    threadLimits = m_saved;
    hasLimits = m_hadSaved;
}

namespace {

// "audio/ogg" from a "Content-Type: Audio/OGG; codecs=vorbis" line.
std::string mediaType(const std::vector<std::string>& headerLines)
{
    static constexpr std::string_view kName = "content-type:";
    for (const std::string& line : headerLines) {
        if (line.size() < kName.size() || !std::equal(kName.begin(), kName.end(), line.begin(), [](char a, char b) {
                return a == std::tolower(static_cast<unsigned char>(b));
            }))
            continue;
        // With no ';' the count wraps to a huge value and substr takes the rest of the line. For
        // "Content-Type: Audio/OGG; codecs=vorbis" the ';' is at 23, giving the 10 characters "
        // Audio/OGG" before trimming.
        std::string value = line.substr(kName.size(), line.find(';') - kName.size());
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        for (char& c : value)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return value;
    }
    return {};
}

} // namespace

HttpStreamResult HttpGetStream(const std::string& url, const std::function<bool(std::string_view)>& sink,
                               const std::function<void(std::int64_t, std::int64_t)>& progress)
{
    HttpStreamResult out;
    if (url.empty() || !sink)
        return out;
    TransportRequest request;
    request.url = url;
    request.failOnErrorStatus = true;
    request.sink = [&](std::string_view piece) {
        if (!sink(piece))
            return false;
        // Only bytes the sink accepted are counted; the lambda holds out by reference, which
        // outlives the synchronous performHttp call.
        out.received += std::int64_t(piece.size());
        return true;
    };
    request.progress = progress;
    const TransportResult result = performHttp(request);
    out.status = result.status;
    out.ok = result.completed && result.status >= 200 && result.status < 300;
    out.contentType = mediaType(result.headerLines);
    return out;
}

} // namespace lirune
