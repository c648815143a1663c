#include "http_transport.h"

#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <mutex>

#include "http.h"
#include "http_limits.h"
#include "string_util.h"

namespace lirune {
void ensureCurlGlobal()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append(Slist& list, const std::string& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown) {
        list.release();
        list.reset(grown);
    }
}

struct Exchange {
    TransportResult* result;
    long idleMs;
    const TransportRequest* request;
    HttpLimits limits; // of the calling thread
    std::int64_t bodyBytes = 0;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    ex->bodyBytes += std::int64_t(n);
    // Returning less than n makes curl end the exchange with an error.
    if (ex->limits.maxBytes > 0 && ex->bodyBytes > ex->limits.maxBytes)
        return 0;
    if (ex->limits.cancelled())
        return 0;
    if (ex->request->sink)
        return ex->request->sink(std::string_view(data, n)) ? n : 0;
    ex->result->body.append(data, n);
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    TransportResult& result = *static_cast<Exchange*>(user)->result;
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new response (after a redirect or an interim 100): only the final
        // one is reported.
        result.statusLine = std::string(line);
        result.headerLines.clear();
    } else if (!line.empty()) {
        result.headerLines.emplace_back(line);
    }
    return size * count;
}

// Ends the exchange when nothing has moved for longer than the idle time-out;
// curl calls this at least once a second while a transfer waits.
int onProgress(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t, curl_off_t upNow)
{
    auto* ex = static_cast<Exchange*>(user);
    if (ex->limits.cancelled() || ex->limits.expired())
        return 1;
    if (ex->limits.maxBytes > 0 && downTotal > ex->limits.maxBytes)
        return 1; // announced too big: no need to wait for the bytes
    auto now = std::chrono::steady_clock::now();
    if (downNow != ex->lastDown && ex->request->progress)
        ex->request->progress(std::int64_t(downNow), std::int64_t(downTotal));
    if (downNow != ex->lastDown || upNow != ex->lastUp) {
        ex->lastDown = downNow;
        ex->lastUp = upNow;
        ex->lastActivity = now;
        return 0;
    }
    auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - ex->lastActivity).count();
    return idle > ex->idleMs ? 1 : 0;
}

std::string hostOf(const std::string& url)
{
    std::string host;
    CURLU* parsed = curl_url();
    char* part = nullptr;
    if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = part;
        if (host.size() > 1 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
    }
    curl_free(part);
    curl_url_cleanup(parsed);
    return host;
}

std::mutex relaxedMutex;
std::vector<std::string> relaxedHosts;

// With verification relaxed for the first host, a redirect must not carry the
// request to an unverified TLS peer elsewhere: before each request is sent,
// an https target outside the relaxed list ends the exchange.
int onPrerequest(void* user, char*, char*, int, int)
{
    char* effective = nullptr;
    curl_easy_getinfo(static_cast<CURL*>(user), CURLINFO_EFFECTIVE_URL, &effective);
    if (!effective)
        return CURL_PREREQFUNC_ABORT;
    const std::string url = effective;
    if (asciiLower(url).starts_with("https://") && !tlsRelaxedFor(url))
        return CURL_PREREQFUNC_ABORT;
    return CURL_PREREQFUNC_OK;
}

} // namespace

void setTlsRelaxedHosts(std::vector<std::string> hosts)
{
    std::lock_guard lock(relaxedMutex);
    relaxedHosts = std::move(hosts);
}

std::vector<std::string> tlsRelaxedHosts()
{
    std::lock_guard lock(relaxedMutex);
    return relaxedHosts;
}

bool tlsRelaxedFor(const std::string& url)
{
    std::lock_guard lock(relaxedMutex);
    if (relaxedHosts.empty())
        return false;
    const std::string host = hostOf(url);
    for (const std::string& allowed : relaxedHosts)
        if (!host.empty() && equalsIgnoreCase(host, allowed))
            return true;
    return false;
}

HttpTimeouts requestTimeouts(std::optional<int> timeoutSeconds)
{
    int seconds = timeoutSeconds.value_or(0);
    if (seconds == -1)
        return kFacilityTimeouts;
    long ms = seconds > 0 ? static_cast<long>(seconds) * 1000 : 15'000;
    return {ms, ms};
}

void HeaderList::set(std::string name, std::string value)
{
    for (auto& line : m_lines) {
        if (equalsIgnoreCase(line.first, name)) {
            line = {std::move(name), std::move(value)};
            return;
        }
    }
    m_lines.emplace_back(std::move(name), std::move(value));
}

bool HeaderList::has(std::string_view name) const
{
    for (const auto& line : m_lines)
        if (equalsIgnoreCase(line.first, name))
            return true;
    return false;
}

TransportResult performHttp(const TransportRequest& request)
{
    ensureCurlGlobal();
    TransportResult result;

    std::unique_lock<std::mutex> sessionLock;
    CURL* curl = nullptr;
    bool ownHandle = request.session == nullptr;
    if (ownHandle) {
        curl = curl_easy_init();
    } else if (request.session->isValid()) {
        sessionLock = request.session->lock();
        curl = static_cast<CURL*>(request.session->handle());
        curl_easy_reset(curl); // options go, live connections stay
    }
    if (!curl)
        return result;
    result.created = true;

    Exchange exchange{&result, request.timeouts.idleMs, &request, HttpLimits::current()};
    if (exchange.limits.cancelled() || exchange.limits.expired())
        return result; // created but not completed: a failed exchange
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Header names and order arrive as written only over HTTP/1.1.
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.timeouts.connectMs);
    if (exchange.limits.deadline != HttpLimits::Clock::time_point::max()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(exchange.limits.deadline - HttpLimits::Clock::now());
        // A few ms past the deadline: curl's timer may fire a little early,
        // and the deadline must have passed when the exchange ends.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, std::max<long>(1, long(left.count()) + 5));
    }
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, request.failOnErrorStatus ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!request.userAgent.empty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
    if (tlsRelaxedFor(request.url)) {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, onPrerequest);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, curl);
    }

    // An explicit empty proxy also keeps curl from taking one from the
    // environment: "no proxy" means a direct connection.
    const std::string proxy = request.proxy.empty() ? std::string() : "http://" + request.proxy;
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    if (!request.proxy.empty() && request.proxyAuth != ProxyAuth::None) {
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYAUTH,
                         request.proxyAuth == ProxyAuth::Preemptive ? CURLAUTH_BASIC : CURLAUTH_ANY);
    }

    const std::string_view method = httpMethodName(request.method);
    const bool withBody = request.sendBody && !request.body.empty() && method != "HEAD";
    if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method == "POST") {
        // Plain POST (not a custom method) so that redirects behave as in a
        // browser.
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
    } else if (method != "GET" || withBody) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
    }
    if (withBody || method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(withBody ? request.body.size() : 0));
    }

    Slist headers;
    for (const auto& [name, value] : request.headers.lines())
        append(headers, value.empty() ? name + ";" : name + ": " + value);
    // curl would otherwise add lines of its own that the caller did not ask for.
    if (!request.headers.has("Accept"))
        append(headers, "Accept:");
    if ((withBody || method == "POST") && !request.headers.has("Content-Type"))
        append(headers, "Content-Type:");
    append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    result.status = static_cast<int>(status);
    result.completed = code == CURLE_OK;
    if (!result.completed)
        result.body.clear();

    // The lists and buffers above die with this call; the handle must not
    // keep pointers to them.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    if (ownHandle)
        curl_easy_cleanup(curl);
    return result;
}

} // namespace lirune
