#include "http_limits.h"

#include <algorithm>

#include "http_transport.h"

namespace lirune {

namespace {

thread_local bool hasLimits = false;
thread_local HttpLimits threadLimits;

} // namespace

HttpLimits HttpLimits::current()
{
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
        if (threadLimits.maxBytes > 0)
            merged.maxBytes =
                limits.maxBytes > 0 ? std::min(threadLimits.maxBytes, limits.maxBytes) : threadLimits.maxBytes;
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
        out.received += std::int64_t(piece.size());
        return true;
    };
    request.progress = progress;
    const TransportResult result = performHttp(request);
    out.status = result.status;
    out.ok = result.completed && result.status >= 200 && result.status < 300;
    return out;
}

} // namespace lirune
