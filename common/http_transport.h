#pragma once
// The one libcurl exchange behind the three request variants and
// HttpGetBytes. Internal to common/.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lirune {

class HttpSession;

// Time-outs in milliseconds. `connectMs` covers name resolution and the
// connection; `idleMs` is how long sending or receiving may stall.
struct HttpTimeouts {
    long connectMs = 0;
    long idleMs = 0;
};

// What the HTTP layer uses when a caller sets no time-outs: never unbounded,
// so a silent server cannot hold a worker for ever.
inline constexpr HttpTimeouts kFacilityTimeouts{60'000, 30'000};

// The time-outs of HttpRequest and HttpRequestWithLocation for a
// `timeoutSeconds` value: -1 keeps the facility's own, n > 0 is n seconds on
// every phase, 0, absent or another negative value is 15 seconds.
HttpTimeouts requestTimeouts(std::optional<int> timeoutSeconds);

// An ordered header list; setting a name already present (compared without
// regard to case) replaces that line in place.
class HeaderList {
public:
    void set(std::string name, std::string value);
    bool has(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& lines() const { return m_lines; }

private:
    std::vector<std::pair<std::string, std::string>> m_lines;
};

enum class ProxyAuth {
    None,
    Preemptive, // Basic authorization sent with the first request
    Challenge,  // credentials used when the proxy asks for them
};

struct TransportRequest {
    std::string url;
    int method = 0; // the HttpMethod numbers
    HeaderList headers;
    std::string body;
    bool sendBody = false;
    std::string proxy; // "host:port"; empty = direct
    ProxyAuth proxyAuth = ProxyAuth::None;
    std::string proxyUser;
    std::string proxyPassword;
    HttpTimeouts timeouts = kFacilityTimeouts;
    bool followRedirects = true;
    bool failOnErrorStatus = false;
    std::string userAgent; // empty: no agent beyond the header list
    HttpSession* session = nullptr;
    // When set, the body goes here instead of into the result; false stops
    // the transfer.
    std::function<bool(std::string_view)> sink;
    // (received, total) as the body arrives; total 0 while unknown.
    std::function<void(std::int64_t, std::int64_t)> progress;
};

struct TransportResult {
    bool created = false;   // false: no request object could be made
    bool completed = false; // the exchange finished without a transport error
    std::string body;
    std::string statusLine;               // of the final response
    std::vector<std::string> headerLines; // of the final response, without CR LF
    int status = 0;
};

// libcurl's global set-up, done once for the whole process before any handle.
void ensureCurlGlobal();

TransportResult performHttp(const TransportRequest& request);

// Whether certificate problems are tolerated for the host of `url`.
bool tlsRelaxedFor(const std::string& url);

} // namespace lirune
