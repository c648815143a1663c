// The three request variants, HttpGetText and HttpGetBytes over the shared
// transport. The variants differ only in the defaults they add and in what
// they report back.
#include "http.h"

#include "http_rules.h"
#include "http_transport.h"
#include "string_util.h"
#include "text.h"

namespace lirune {
namespace {

constexpr std::string_view LocationUserAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; 2Pac; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; "
    ".NET CLR 3.5.21022)";

// Numbers outside HttpGet..HttpConnect become HttpGet, so 9 or -1 sends a GET.
int knownMethod(int method)
{
    return (method >= HttpGet && method <= HttpConnect) ? method : HttpGet;
}

// Each line gets its own CR LF: lines "A: 1" and "B: 2" give "A: 1\r\nB: 2\r\n", and no lines give
// an empty text.
std::string joinHeaderLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// postBytes wins whenever it is not empty; the returned reference points into the options record.
const std::string& bodyOf(const std::string& postBytes, const std::string& postText)
{
    return postBytes.empty() ? postText : postBytes;
}

// The agent of HttpRequestDirect: the value of a "User-Agent:" line of the
// block (found without regard to case).
std::string agentFromBlock(const std::string& block)
{
    auto lineValue = [&](std::size_t from) {
        std::size_t end = block.find_first_of("\r\n", from);
        // With no line end after the value, npos as the length takes the rest of the block.
        return std::string(trimmed(std::string_view(block).substr(from, end == std::string::npos ? end : end - from)));
    };
    const std::string lower = asciiLower(block);
    std::size_t at = lower.find("user-agent:");
    if (at == std::string::npos)
        return std::string(DefaultUserAgent);
    // 11 is the length of "user-agent:"; the offset found in the lower-case copy is applied to the
    // original block, so the agent keeps its case.
    std::string agent = lineValue(at + 11);
    // With an empty value, the text after the block's first colon is tried, then the default
    // agent.
    if (agent.empty()) {
        std::size_t colon = block.find(':');
        agent = lineValue(colon + 1);
    }
    return agent.empty() ? std::string(DefaultUserAgent) : agent;
}

// The common part of HttpRequest and HttpRequestWithLocation: time-outs, the
// proxy with its credentials (used only when the mode is 1), redirects, body.
template <typename Options>
TransportRequest timedRequest(const Options& o, int method, ProxyAuth auth)
{
    TransportRequest request;
    request.url = o.url;
    request.method = method;
    request.timeouts = requestTimeouts(o.timeoutSeconds);
    request.proxy = o.proxy;
    // Credentials go only with a proxy, a user name and mode 1 (absent counts as 1); auth is
    // preemptive for HttpRequest and answers a challenge for HttpRequestWithLocation.
    if (!o.proxy.empty() && !o.proxyUser.empty() && o.proxyAuthMode.value_or(1) == 1) {
        request.proxyAuth = auth;
        request.proxyUser = o.proxyUser;
        request.proxyPassword = o.proxyPassword;
    }
    request.followRedirects = !o.noRedirect;
    request.body = bodyOf(o.postBytes, o.postText);
    // The body is flagged for sending for every method here, whereas HttpRequestDirect flags it
    // only for methods other than GET.
    request.sendBody = true;
    return request;
}

} // namespace

Bytes HttpRequest(HttpRequestOptions& o)
{
    const bool merge = o.mergeCookies.value_or(true);
    const int method = knownMethod(o.method);
    // An invalid session ends the call with empty bytes before any output field is written.
    if (o.requestObject && !o.requestObject->isValid())
        return {};

    TransportRequest request = timedRequest(o, method, ProxyAuth::Preemptive);
    request.session = o.requestObject;
    // Adds the default Accept, Referer, Accept-Language and User-Agent lines when absent and, for
    // POST, a form Content-Type.
    const std::string block = completeHeaderBlock(o.extraHeaders, o.url, true, method == HttpPost, true);
    if (o.cookies && !o.cookies->empty())
        request.headers.set("Cookie", *o.cookies);
    addHeaderBlock(request.headers, block);

    TransportResult result = performHttp(request);
    // When the transport could not create the exchange, every output keeps its input value.
    if (!result.created)
        return {};
    // The completed block is written back so the caller sees exactly the lines that were sent.
    o.extraHeaders = block;
    o.responseHeaders = joinHeaderLines(result.headerLines);
    o.statusCode = result.status;
    o.receivedCookies = harvestCookies(o.responseHeaders, false);
    // MergeCookies also stores the merged list into *o.cookies, so a caller reusing the options
    // carries the cookies into the next call.
    if (merge && o.cookies)
        o.receivedCookies = MergeCookies(*o.cookies, o.receivedCookies, true);
    return std::move(result.body);
}

Bytes HttpRequest(const std::string& url)
{
    HttpRequestOptions options;
    options.url = url;
    return HttpRequest(options);
}

Bytes HttpRequestWithLocation(HttpRequestWithLocationOptions& o)
{
    // This variant knows only POST and GET; any other number becomes GET.
    const int method = o.method == HttpPost ? HttpPost : HttpGet;
    TransportRequest request = timedRequest(o, method, ProxyAuth::Challenge);
    std::string block = o.extraHeaders;
    // The fixed block applies only when the caller gives none; a given block is sent as is,
    // without defaults.
    if (block.empty())
        block = "Referer: " + o.url + "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nUser-Agent: " +
                std::string(LocationUserAgent) + "\r\nContent-Type: application/x-www-form-urlencoded";
    if (!o.cookies.empty())
        request.headers.set("Cookie", o.cookies);
    addHeaderBlock(request.headers, block);

    TransportResult result = performHttp(request);
    if (!result.created)
        return {};
    o.extraHeaders = block;
    o.responseHeaders = joinHeaderLines(result.headerLines);
    o.location.clear();
    bool found = false;
    for (const std::string& line : result.headerLines) {
        // Every line containing "Location:" is taken and the last one wins; the value is the
        // trimmed text after the line's first colon, e.g. "Location: /next" gives "/next".
        if (line.find("Location:") != std::string::npos) {
            o.location = std::string(trimmed(std::string_view(line).substr(line.find(':') + 1)));
            found = true;
        }
    }
    // With no Location line, location receives the whole response header text.
    if (!found)
        o.location = o.responseHeaders;
    o.receivedCookies = harvestCookies(o.responseHeaders, true);
    // The merge, without deduplication, lands in o.cookies; its return value is not used, and
    // receivedCookies keeps the spaceless form MergeCookies wrote back.
    MergeCookies(o.cookies, o.receivedCookies, false);
    return std::move(result.body);
}

Bytes HttpRequestDirect(HttpRequestDirectOptions& o)
{
    const bool merge = o.mergeCookies.value_or(true);
    const int method = knownMethod(o.method);
    TransportRequest request;
    request.url = o.url.find("://") == std::string::npos ? "http://" + o.url : o.url;
    request.method = method;
    request.proxy = o.proxy;
    request.followRedirects = !o.noRedirect;
    const std::string block = completeHeaderBlock(o.extraHeaders, o.url, false, method == HttpPost, false);
    std::string sent = block;
    if (o.cookies && !o.cookies->empty())
        sent += (o.cookies->find("Cookie:") != std::string::npos ? "\r\n" : "\r\nCookie: ") + *o.cookies;
    addHeaderBlock(request.headers, sent);
    // The agent is read from the block before the cookie text was added, and falls back to
    // DefaultUserAgent when the block names none.
    request.userAgent = agentFromBlock(block);
    request.body = bodyOf(o.postBytes, o.postText);
    // Only methods other than GET send the body, so a GET with postText set sends none.
    request.sendBody = method != HttpGet;

    TransportResult result = performHttp(request);
    if (!result.created)
        return {};
    o.extraHeaders = block;
    o.responseHeaders.clear();
    // With no status line, responseHeaders stays empty and no cookies are harvested.
    if (!result.statusLine.empty())
        o.responseHeaders = result.statusLine + "\r\n" + joinHeaderLines(result.headerLines) + "\r\n";
    o.receivedCookies = harvestCookies(o.responseHeaders, false);
    if (merge && o.cookies)
        o.receivedCookies = MergeCookies(*o.cookies, o.receivedCookies, true);
    return std::move(result.body);
}

std::string HttpGetText(const std::string& url)
{
    HttpRequestDirectOptions options;
    options.url = url;
    return HttpRequestDirect(options);
}

Bytes HttpGetBytes(const std::string& url)
{
    // An empty URL returns empty bytes without starting an exchange.
    if (url.empty())
        return {};
    TransportRequest request;
    request.url = url;
    request.failOnErrorStatus = true;
    TransportResult result = performHttp(request);
    // The body is returned only when the transport reports the exchange completed; a merely
    // created one gives empty bytes.
    return result.completed ? std::move(result.body) : Bytes();
}

} // namespace lirune
