#pragma once
// Synchronous HTTP operations over libcurl. Every call blocks its thread until
// the exchange is over, so call them on a worker thread, never on a GUI or core
// thread. All operations are thread-safe; each call uses its own connection
// unless the caller hands in an HttpSession.
//
// Optional parameters whose "given" mark matters are std::optional (or a null
// pointer); the outputs are members of the same record, written by the call.
// Texts are byte strings passed through unchanged (UTF-8 inside the programs).
// Nothing here writes a log, so credentials never reach one.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_session.h"

namespace lirune {

using Bytes = std::string;

// Method numbers of the request records; any other number is taken as GET.
enum HttpMethod : int {
    HttpGet = 0,
    HttpPost = 1,
    HttpHead = 2,
    HttpPut = 3,
    HttpOptions = 4,
    HttpDelete = 5,
    HttpTrace = 6,
    HttpConnect = 7,
};

// "GET" for numbers outside 0..7.
std::string_view httpMethodName(int method);

// The user agent added when a request names none.
inline constexpr std::string_view DefaultUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

struct HttpRequestOptions {
    std::string url;
    int method = HttpGet;
    std::string postText;                // body when postBytes is empty
    std::optional<std::string> cookies;  // in/out: sent as Cookie when given; receives the merged cookies
    std::string receivedCookies;         // out: this response's cookies ("a=1; b=2"), merged when merging applies
    std::string extraHeaders;            // in/out: CR LF separated lines, completed with the default lines
    std::string responseHeaders;         // out: the final response's header lines, each ending in CR LF
    int statusCode = 0;                  // out: 0 when no response came
    bool noRedirect = false;
    Bytes postBytes;                     // body instead of postText when not empty
    std::string proxy;                   // "host:port" of an HTTP proxy; empty = direct
    std::optional<int> timeoutSeconds;   // absent or 0: 15 s; n > 0: n s; -1: the facility's own time-outs
    std::string proxyUser;
    std::string proxyPassword;
    std::optional<int> proxyAuthMode;    // absent = 1; proxy authorization only when 1
    HttpSession* requestObject = nullptr; // caller-owned; keeps its connection between calls
    std::optional<bool> mergeCookies;    // absent = true
};

// One complete exchange. The body, or empty bytes when nothing could be
// fetched (a non-2xx response still returns its body and status code).
Bytes HttpRequest(HttpRequestOptions& options);
// A GET of `url` with every option at its default.
Bytes HttpRequest(const std::string& url);

struct HttpRequestWithLocationOptions {
    std::string url;
    int method = HttpGet;                // 1 = POST, anything else = GET
    std::string postText;
    std::string cookies;                 // in/out: sent when not empty; receives the merge of both
    std::string receivedCookies;         // out: this response's cookies, spaces removed
    std::string extraHeaders;            // in/out: empty becomes the variant's fixed block
    std::string location;                // out
    bool noRedirect = false;
    Bytes postBytes;
    std::string proxy;
    std::string responseHeaders;         // out
    std::optional<int> timeoutSeconds;
    std::string proxyUser;
    std::string proxyPassword;
    std::optional<int> proxyAuthMode;    // absent = 1: the credentials answer the proxy's challenge
};

Bytes HttpRequestWithLocation(HttpRequestWithLocationOptions& options);

struct HttpRequestDirectOptions {
    std::string url;
    int method = HttpGet;
    std::string postText;
    std::optional<std::string> cookies;  // in/out, as for HttpRequest
    std::string receivedCookies;         // out
    std::string extraHeaders;            // in/out
    std::string responseHeaders;         // out: the raw block, status line first, ending in an empty line
    bool noRedirect = false;
    Bytes postBytes;
    std::string proxy;
    std::optional<bool> mergeCookies;    // absent = true
};

Bytes HttpRequestDirect(HttpRequestDirectOptions& options);

// A GET through HttpRequestDirect with every default; the body as text,
// without any character-set conversion.
std::string HttpGetText(const std::string& url);

// A plain GET following redirects; empty bytes on any failure, an error
// status included. For pictures, downloads and small description files.
Bytes HttpGetBytes(const std::string& url);

// Standard padded Base64.
std::string Base64Encode(std::string_view bytes);

// Merges cookies just received into the submitted ones: spaces are removed
// from both (written back), received cookies come first and replace submitted
// ones of the same name, "name=deleted" items are dropped, and with
// `deduplicate` repeated items are dropped. The result is also stored into
// `submitted`.
std::string MergeCookies(std::string& submitted, std::string& received, bool deduplicate);

// The name before the first ":" and the value after it, both without spaces
// at the ends; a line without ":" gives two empty texts.
std::pair<std::string, std::string> SplitHeaderLine(std::string_view line);

// URL splitting of HttpRequestDirect: the host in lower case without port,
// the port (written, else 443 for https and 80 otherwise), and the path with
// its query ("/" when there is none).
std::string UrlHost(std::string_view url);
int UrlPort(std::string_view url);
std::string UrlPath(std::string_view url);

// Hosts whose TLS certificate problems (untrusted issuer, wrong purpose, name
// mismatch, expired or not yet valid) are tolerated, for a LAN service with a
// self-signed certificate. Empty by default: every certificate is verified.
// Names compare without regard to case.
void setTlsRelaxedHosts(std::vector<std::string> hosts);
std::vector<std::string> tlsRelaxedHosts();

} // namespace lirune
