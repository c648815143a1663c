// The request variants against a real server on 127.0.0.1 that records the
// bytes it receives.
#include <future>
#include <gtest/gtest.h>

#include "http.h"
#include "raw_http_server.h"
#include "wait.h"

using namespace lirune;
using lirune::test::httpResponse;
using lirune::test::RawHttpServer;
using lirune::test::RawRequest;

namespace {

// The default agent line as sent on the wire. Tests cut its CRLF where the stored block has no
// trailing line end.
const std::string Ua = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)\r\n";

// Handler returning the same response to every request, captured by value so it outlives the
// caller's string.
RawHttpServer::Handler answer(std::string response)
{
    return [response](const RawRequest&) { return std::optional<std::string>(response); };
}

std::string hostLine(const RawHttpServer& server)
{
    return "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
}

// Runs `call` on a worker and waits for it with a deadline, so that a hang
// fails the test instead of stalling it.
template <typename F>
auto finishesWithin(std::chrono::seconds deadline, F call)
{
    // std::launch::async forces a separate thread, so the check below can poll readiness with a
    // zero wait until the deadline.
    auto future = std::async(std::launch::async, call);
    bool done = lirune::test::waitFor(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, deadline);
    EXPECT_TRUE(done) << "the call did not return in time";
    return future.get();
}

} // namespace

TEST(HttpRequest, GetSendsTheCompletedHeaderBlockInOrder)
{
    RawHttpServer server(answer(httpResponse(200, "hello", {"X-Test: 1"})));
    HttpRequestOptions o;
    o.url = server.base() + "/page?q=1";
    EXPECT_EQ(HttpRequest(o), "hello");

    ASSERT_EQ(server.requests().size(), 1u);
    const RawRequest r = server.requests()[0];
    // Host comes first, then the defaults in order, with Referer carrying the full URL. The head
    // ends with an empty line.
    EXPECT_EQ(r.head, "GET /page?q=1 HTTP/1.1\r\n" + hostLine(server) + "Accept: */*\r\nReferer: " + o.url +
                          "\r\nAccept-Language: zh-cn\r\n" + Ua + "\r\n");
    // The completed block is written back into the options, without a trailing CRLF.
    EXPECT_EQ(o.extraHeaders, "Accept: */*\r\nReferer: " + o.url + "\r\nAccept-Language: zh-cn\r\n" +
                                  Ua.substr(0, Ua.size() - 2));
    EXPECT_EQ(o.statusCode, 200);
    EXPECT_NE(o.responseHeaders.find("X-Test: 1\r\n"), std::string::npos);
    // responseHeaders holds only the header lines, not the status line.
    EXPECT_EQ(o.responseHeaders.find("HTTP/1.1"), std::string::npos) << "no status line in the header lines";
}

TEST(HttpRequest, PostGainsTheFormTypeAndSendsTheBody)
{
    RawHttpServer server(answer(httpResponse(200, "ok")));
    HttpRequestOptions o;
    o.url = server.base() + "/form";
    o.method = HttpPost;
    o.postText = "a=1&b=2";
    o.extraHeaders = "X-One: 1";
    EXPECT_EQ(HttpRequest(o), "ok");

    const RawRequest r = server.requests().at(0);
    // The caller's own lines precede the defaults. POST adds the form Content-Type, and
    // Content-Length 7 is the length of "a=1&b=2".
    EXPECT_EQ(r.head, "POST /form HTTP/1.1\r\n" + hostLine(server) + "X-One: 1\r\nAccept: */*\r\nReferer: " + o.url +
                          "\r\nAccept-Language: zh-cn\r\n" + Ua +
                          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\n");
    EXPECT_EQ(r.body, "a=1&b=2");
}

TEST(HttpRequest, PostBytesWinOverPostText)
{
    RawHttpServer server(answer(httpResponse(200, "")));
    HttpRequestOptions o;
    o.url = server.base() + "/";
    o.method = HttpPost;
    o.postText = "text";
    // Three bytes including a zero byte; postBytes is sent in place of postText.
    o.postBytes = std::string("\x00\x01\xFF", 3);
    HttpRequest(o);
    EXPECT_EQ(server.requests().at(0).body, std::string("\x00\x01\xFF", 3));
}

TEST(HttpRequest, LowerCaseContentTypeIsRewrittenNotDoubled)
{
    RawHttpServer server(answer(httpResponse(200, "")));
    HttpRequestOptions o;
    o.url = server.base() + "/j";
    o.method = HttpPost;
    o.postText = "{}";
    // The lower-case content-type is rewritten and counts as present, so the form type is not
    // added.
    o.extraHeaders = "content-type: application/json\r\naccept: text/html";
    HttpRequest(o);
    // The lower-case accept line does not count as present.
    EXPECT_EQ(o.extraHeaders.substr(0, o.extraHeaders.find("\r\nReferer")),
              "Content-Type: application/json\r\naccept: text/html\r\nAccept: */*");
    const std::string head = server.requests().at(0).head;
    EXPECT_NE(head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    EXPECT_EQ(head.find("x-www-form-urlencoded"), std::string::npos);
}

TEST(HttpRequest, MethodNumbersMapToTheirNames)
{
    struct Case {
        int method;
        std::string line;
    };
    // 2 to 6 map to HEAD, PUT, OPTIONS, DELETE and TRACE. 0, 9 and -1 all fall back to GET. None
    // of these methods gets a Content-Type.
    const Case cases[] = {{0, "GET /m HTTP/1.1"},     {9, "GET /m HTTP/1.1"},    {-1, "GET /m HTTP/1.1"},
                          {3, "PUT /m HTTP/1.1"},     {4, "OPTIONS /m HTTP/1.1"}, {5, "DELETE /m HTTP/1.1"},
                          {6, "TRACE /m HTTP/1.1"},   {2, "HEAD /m HTTP/1.1"}};
    RawHttpServer server(answer(httpResponse(200, "")));
    for (const Case& c : cases) {
        HttpRequestOptions o;
        o.url = server.base() + "/m";
        o.method = c.method;
        HttpRequest(o);
        EXPECT_EQ(server.requests().back().requestLine(), c.line) << "method " << c.method;
        EXPECT_EQ(server.requests().back().head.find("Content-Type"), std::string::npos) << "method " << c.method;
    }
}

TEST(HttpRequest, CookiesAreSentHarvestedAndMerged)
{
    // The response sets b=3, deletes c, and sends a lower-case line that the strict harvest
    // ignores.
    RawHttpServer server(answer(httpResponse(
        200, "x", {"Set-Cookie: b=3; Path=/; HttpOnly", "Set-Cookie: c=deleted", "set-cookie: lower=1"})));
    HttpRequestOptions o;
    o.url = server.base() + "/c";
    o.cookies = "a=1; b=2";
    HttpRequest(o);
    // The given cookies go out unchanged as a single Cookie line.
    EXPECT_NE(server.requests().at(0).head.find("\r\nCookie: a=1; b=2\r\n"), std::string::npos);
    // Received b=3 replaces b=2 and comes first, and c=deleted is dropped. The merge is also
    // written back into cookies.
    EXPECT_EQ(o.receivedCookies, "b=3; a=1");
    EXPECT_EQ(*o.cookies, "b=3; a=1");
}

TEST(HttpRequest, ReceivedCookiesWithoutMergingOrWithoutGivenCookies)
{
    RawHttpServer server(answer(httpResponse(200, "", {"Set-Cookie: s=1; Path=/", "Set-Cookie: t=2"})));
    HttpRequestOptions notGiven;
    notGiven.url = server.base() + "/";
    HttpRequest(notGiven);
    EXPECT_EQ(notGiven.receivedCookies, "s=1; t=2");
    EXPECT_FALSE(notGiven.cookies.has_value());
    // With no cookies given, no Cookie header is sent and cookies stays empty, yet receivedCookies
    // is still filled.
    EXPECT_EQ(server.requests().at(0).head.find("Cookie:"), std::string::npos);

    HttpRequestOptions noMerge;
    noMerge.url = server.base() + "/";
    noMerge.cookies = "a=1";
    // With merging off, cookies keeps the given text while receivedCookies still holds what
    // arrived.
    noMerge.mergeCookies = false;
    HttpRequest(noMerge);
    EXPECT_EQ(noMerge.receivedCookies, "s=1; t=2");
    EXPECT_EQ(*noMerge.cookies, "a=1");
}

TEST(HttpRequest, ResponseWithoutCookiesLeavesReceivedCookiesEmpty)
{
    RawHttpServer server(answer(httpResponse(200, "")));
    HttpRequestOptions o;
    o.url = server.base() + "/";
    // The stale value shows receivedCookies is overwritten on each call, not appended to.
    o.receivedCookies = "stale=1";
    HttpRequest(o);
    EXPECT_EQ(o.receivedCookies, "");
}

TEST(HttpRequest, RedirectsFollowedUnlessSwitchedOff)
{
    RawHttpServer server([](const RawRequest& r) -> std::optional<std::string> {
        if (r.target() == "/old")
            return httpResponse(302, "moved", {"Location: /new", "Set-Cookie: hop=1"}, "Found");
        return httpResponse(200, "new page", {"X-Final: yes"});
    });
    HttpRequestOptions follow;
    follow.url = server.base() + "/old";
    EXPECT_EQ(HttpRequest(follow), "new page");
    EXPECT_EQ(follow.statusCode, 200);
    EXPECT_NE(follow.responseHeaders.find("X-Final: yes"), std::string::npos);
    // When redirects are followed, the status and headers come from the last response only.
    EXPECT_EQ(follow.responseHeaders.find("Location"), std::string::npos) << "only the final response is reported";

    HttpRequestOptions stay;
    stay.url = server.base() + "/old";
    stay.noRedirect = true;
    EXPECT_EQ(HttpRequest(stay), "moved");
    EXPECT_EQ(stay.statusCode, 302);
    EXPECT_NE(stay.responseHeaders.find("Location: /new\r\n"), std::string::npos);
    // Without following, the 302 body, status, Location and the hop's cookie are all reported.
    EXPECT_EQ(stay.receivedCookies, "hop=1");
}

TEST(HttpRequest, ErrorStatusStillReturnsBodyAndCode)
{
    RawHttpServer server(answer(httpResponse(404, "not here", {}, "Not Found")));
    HttpRequestOptions o;
    o.url = server.base() + "/missing";
    EXPECT_EQ(HttpRequest(o), "not here");
    EXPECT_EQ(o.statusCode, 404);
    // HttpGetBytes returns empty on a 404, although HttpRequest still gives the body.
    EXPECT_EQ(HttpGetBytes(o.url), "") << "HttpGetBytes treats an error status as failure";
}

TEST(HttpRequest, UnreachableHostGivesEmptyBytesQuickly)
{
    const std::string url = "http://127.0.0.1:" + std::to_string(lirune::test::closedPort()) + "/";
    HttpRequestOptions o;
    o.url = url;
    // Preset to 7 to show that a failed connection resets the status to 0.
    o.statusCode = 7;
    Bytes body = finishesWithin(std::chrono::seconds(5), [&] { return HttpRequest(o); });
    EXPECT_EQ(body, "");
    EXPECT_EQ(o.statusCode, 0);
    EXPECT_EQ(o.responseHeaders, "");
    EXPECT_EQ(finishesWithin(std::chrono::seconds(5), [&] { return HttpGetBytes(url); }), "");
    EXPECT_EQ(finishesWithin(std::chrono::seconds(5), [&] { return HttpGetText(url); }), "");
}

TEST(HttpRequest, TimeoutEndsAWaitForAServerThatNeverAnswers)
{
    RawHttpServer server([](const RawRequest&) { return std::optional<std::string>(); });
    HttpRequestOptions o;
    o.url = server.base() + "/silent";
    // A one-second limit on a server that accepts but never replies.
    o.timeoutSeconds = 1;
    // 15 s would be the default; the call must end well before that.
    EXPECT_EQ(finishesWithin(std::chrono::seconds(8), [&] { return HttpRequest(o); }), "");
    EXPECT_EQ(o.statusCode, 0);
}

TEST(HttpRequest, SlowAnswerArrivesWithinTheDefaultAndFacilityTimeouts)
{
    std::atomic<bool> release{false};
    RawHttpServer server([&](const RawRequest&) {
        lirune::test::waitFor([&] { return release.load(); }, std::chrono::seconds(10));
        return std::optional<std::string>(httpResponse(200, "late"));
    });
    // Unset, 0 and -1 select the default or the facility timeouts, each long enough to outlast the
    // 1.5 s hold.
    for (std::optional<int> timeout : {std::optional<int>(), std::optional<int>(0), std::optional<int>(-1)}) {
        HttpRequestOptions o;
        o.url = server.base() + "/slow";
        o.timeoutSeconds = timeout;
        // Reset before each run so the handler blocks again.
        release = false;
        auto future = std::async(std::launch::async, [&] { return HttpRequest(o); });
        // Held past the one-second granularity of the idle check.
        EXPECT_EQ(future.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
        release = true;
        EXPECT_EQ(future.get(), "late") << "timeout " << timeout.value_or(99);
    }
}

TEST(HttpRequest, ProxyGetsAbsoluteUrlAndBasicAuthorization)
{
    RawHttpServer proxy(answer(httpResponse(200, "via proxy")));
    HttpRequestOptions o;
    // Only the proxy on 127.0.0.1 is contacted; the target is never resolved.
    o.url = "http://127.0.0.1:9/through";
    // The proxy is given as host:port without a scheme.
    o.proxy = "127.0.0.1:" + std::to_string(proxy.port());
    o.proxyUser = "user";
    o.proxyPassword = "secret";
    EXPECT_EQ(HttpRequest(o), "via proxy");
    const RawRequest r = proxy.requests().at(0);
    // Through a proxy, the request line carries the absolute URL.
    EXPECT_EQ(r.target(), "http://127.0.0.1:9/through");
    // By default, credentials are sent up front as Basic with base64 of "user:password".
    EXPECT_NE(r.head.find("\r\nProxy-Authorization: Basic " + Base64Encode("user:secret") + "\r\n"),
              std::string::npos);

    // proxyAuthMode 0 sends no Proxy-Authorization even when credentials are set.
    o.proxyAuthMode = 0;
    HttpRequest(o);
    EXPECT_EQ(proxy.requests().at(1).head.find("Proxy-Authorization"), std::string::npos);
}

TEST(HttpRequest, SessionKeepsItsConnection)
{
    RawHttpServer server(answer(httpResponse(200, "again")));
    HttpSession session;
    ASSERT_TRUE(session.isValid());
    for (int i = 0; i < 3; ++i) {
        HttpRequestOptions o;
        o.url = server.base() + "/s";
        // Passing the session as requestObject keeps the connection open across calls: three
        // requests, one connection.
        o.requestObject = &session;
        EXPECT_EQ(HttpRequest(o), "again");
    }
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(HttpRequest, ParallelWorkersEachGetTheirOwnAnswer)
{
    // Each answer echoes its own target, so a reply crossed between threads would fail the match.
    RawHttpServer server([](const RawRequest& r) { return std::optional<std::string>(httpResponse(200, r.target())); });
    std::vector<std::future<Bytes>> futures;
    for (int i = 0; i < 8; ++i)
        futures.push_back(std::async(std::launch::async, [&, i] {
            HttpRequestOptions o;
            o.url = server.base() + "/w" + std::to_string(i);
            return HttpRequest(o);
        }));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(futures[static_cast<std::size_t>(i)].get(), "/w" + std::to_string(i));
}

TEST(HttpRequestWithLocation, DefaultBlockLocationAndCookies)
{
    // The Location value carries surrounding spaces. The extra header name contains "Set-Cookie",
    // and the lenient harvest picks it up.
    RawHttpServer server(answer(httpResponse(
        302, "body", {"Location:  http://127.0.0.1:9/next ", "Set-Cookie: K=V; path=/", "X-Set-Cookie-Note: n"},
        "Found")));
    HttpRequestWithLocationOptions o;
    o.url = server.base() + "/ex";
    o.method = HttpPost;
    o.noRedirect = true;
    o.cookies = "old=1; K=0";
    EXPECT_EQ(HttpRequestWithLocation(o), "body");
    const RawRequest r = server.requests().at(0);
    EXPECT_EQ(r.requestLine(), "POST /ex HTTP/1.1");
    // This variant uses its own default order: Referer first, then Accept, Accept-Language, a
    // longer agent, and the form type for POST.
    EXPECT_NE(r.head.find("Referer: " + o.url + "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nUser-Agent: "
                          "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; 2Pac; .NET CLR 2.0.50727; .NET CLR "
                          "3.0.04506.648; .NET CLR 3.5.21022)\r\nContent-Type: application/x-www-form-urlencoded\r\n"),
              std::string::npos);
    EXPECT_NE(r.head.find("Cookie: old=1; K=0\r\n"), std::string::npos);
    // Location is trimmed of the spaces it had in the response.
    EXPECT_EQ(o.location, "http://127.0.0.1:9/next");
    // Any line containing Set-Cookie counts: the note line has no ";" and is
    // taken whole. The merge keeps no spaces in the received text.
    EXPECT_EQ(o.receivedCookies, "K=V;X-Set-Cookie-Note:n");
    // Received K=V replaces K=0, the note item follows, and old=1 comes last, joined with "; ".
    EXPECT_EQ(o.cookies, "K=V; X-Set-Cookie-Note:n; old=1");
}

TEST(HttpRequestWithLocation, NoLocationGivesTheHeaderTextAndOwnBlockIsSentUnchanged)
{
    RawHttpServer server(answer(httpResponse(200, "ok", {"X-A: 1"})));
    HttpRequestWithLocationOptions o;
    o.url = server.base() + "/p";
    o.extraHeaders = "Host: speech.example\r\nContent-type: application/json";
    o.method = 5; // anything but 1 is GET
    HttpRequestWithLocation(o);
    const RawRequest r = server.requests().at(0);
    // A caller-supplied block replaces all defaults, Host line included, and is sent as written.
    EXPECT_EQ(r.head, "GET /p HTTP/1.1\r\nHost: speech.example\r\nContent-type: application/json\r\n\r\n");
    // With no Location header, location holds the whole response header text.
    EXPECT_EQ(o.location, o.responseHeaders);
    EXPECT_NE(o.location.find("X-A: 1"), std::string::npos);
}

TEST(HttpRequestWithLocation, ProxyCredentialsAnswerTheChallenge)
{
    // The proxy answers 407 until a Basic header appears. The client only sends credentials after
    // the challenge, so two requests arrive.
    RawHttpServer proxy([](const RawRequest& r) -> std::optional<std::string> {
        if (r.head.find("Proxy-Authorization: Basic ") == std::string::npos)
            return httpResponse(407, "", {"Proxy-Authenticate: Basic realm=\"p\""}, "Proxy Authentication Required");
        return httpResponse(200, "in");
    });
    HttpRequestWithLocationOptions o;
    o.url = "http://127.0.0.1:9/x";
    o.proxy = "127.0.0.1:" + std::to_string(proxy.port());
    o.proxyUser = "u";
    o.proxyPassword = "p";
    EXPECT_EQ(HttpRequestWithLocation(o), "in");
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].head.find("Proxy-Authorization"), std::string::npos);
    EXPECT_NE(requests[1].head.find("Proxy-Authorization: Basic " + Base64Encode("u:p")), std::string::npos);
}

TEST(HttpRequestDirect, HeadersAgentCookiesAndRawResponseBlock)
{
    RawHttpServer server(answer(httpResponse(200, "direct", {"Set-Cookie: z=9; Path=/"})));
    HttpRequestDirectOptions o;
    o.url = server.base() + "/d?x=1";
    o.method = HttpPost;
    o.postText = "q";
    o.cookies = "a=1";
    // The agent value is trimmed and its line placed first, and no default agent is added.
    o.extraHeaders = "User-Agent:  MyAgent/1 ";
    EXPECT_EQ(HttpRequestDirect(o), "direct");
    const RawRequest r = server.requests().at(0);
    EXPECT_EQ(r.requestLine(), "POST /d?x=1 HTTP/1.1");
    // The order is agent, Accept, Referer, Accept-Language, the form type for POST, and Cookie
    // last.
    EXPECT_NE(r.head.find("User-Agent: MyAgent/1\r\nAccept: */*\r\nReferer: " + o.url +
                          "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                          "Cookie: a=1\r\n"),
              std::string::npos)
        << r.head;
    EXPECT_EQ(r.body, "q");
    // Here responseHeaders is the raw block, status line included, ending with the empty line.
    EXPECT_EQ(o.responseHeaders.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(o.responseHeaders.substr(o.responseHeaders.size() - 4), "\r\n\r\n");
    // Received z=9 is merged ahead of the given a=1.
    EXPECT_EQ(o.receivedCookies, "z=9; a=1");
}

TEST(HttpRequestDirect, GetSendsNoBodyAndDefaultAgent)
{
    RawHttpServer server(answer(httpResponse(200, "t")));
    HttpRequestDirectOptions o;
    o.url = server.base() + "/g";
    o.postText = "ignored";
    EXPECT_EQ(HttpRequestDirect(o), "t");
    const RawRequest r = server.requests().at(0);
    // For GET, the default agent comes first, postText is ignored and no body is sent.
    EXPECT_EQ(r.head, "GET /g HTTP/1.1\r\n" + hostLine(server) + Ua + "Accept: */*\r\nReferer: " + o.url +
                          "\r\nAccept-Language: zh-cn\r\n\r\n");
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(HttpGetText(server.base() + "/g"), "t");
}

TEST(HttpGetBytes, FetchesBinaryBodiesThroughRedirects)
{
    // Ten binary bytes including CR, LF and zero, so any text handling would alter them.
    const std::string picture("\x89PNG\r\n\x1A\n\x00\x01", 10);
    RawHttpServer server([&](const RawRequest& r) -> std::optional<std::string> {
        if (r.target() == "/pic")
            return httpResponse(301, "", {"Location: /real.png"}, "Moved Permanently");
        return httpResponse(200, picture, {"Content-Type: image/png"});
    });
    // HttpGetBytes follows the 301 and returns the bytes intact. An empty URL gives an empty
    // result.
    EXPECT_EQ(HttpGetBytes(server.base() + "/pic"), picture);
    EXPECT_EQ(HttpGetBytes(""), "");
}
