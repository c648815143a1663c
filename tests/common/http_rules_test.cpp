// The text rules of the HTTP layer, without a network.
#include <gtest/gtest.h>

#include "http.h"
#include "http_rules.h"
#include "http_transport.h"
#include "service_settings.h"

using namespace lirune;

// One input byte gives two '=', two bytes give one, and three give none. The two-byte case checks
// the last two characters of the alphabet.
TEST(Base64Encode, Rfc4648Vectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="},
        {"user:secret", "dXNlcjpzZWNyZXQ="},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Base64Encode(in), out) << in;
}

TEST(MergeCookies, Cases)
{
    struct Case {
        const char* name;
        std::string submitted;
        std::string received;
        bool deduplicate;
        std::string result;
        std::string receivedAfter;
    };
    // Received items come first and replace submitted ones of the same name. The value "deleted"
    // drops an item from either side. Names compare case-sensitively, and an item without '=' is
    // its own name. Only the deduplicate flag decides whether repeats from received stay. The
    // received string is rewritten only by losing the spaces after ';'.
    const Case cases[] = {
        {"received replace and come first, deleted dropped", "a=1; b=2", "b=3;c=deleted", true, "b=3; a=1",
         "b=3;c=deleted"},
        {"empty received keeps the submitted items", "a=1; b=2", "", true, "a=1; b=2", ""},
        {"empty submitted", "", "x=1; y=2", true, "x=1; y=2", "x=1;y=2"},
        {"names compare case-sensitively", "A=1", "a=2", true, "a=2; A=1", "a=2"},
        {"item without = is its own name", "flag; a=1", "flag", true, "flag; a=1", "flag"},
        {"duplicates dropped with deduplicate", "a=1", "x=1; x=1", true, "x=1; a=1", "x=1;x=1"},
        {"duplicates kept without", "a=1", "x=1; x=1", false, "x=1; x=1; a=1", "x=1;x=1"},
        {"repeated submitted name kept once", "a=1; a=2", "", true, "a=1", ""},
        {"submitted deleted dropped too", "a=deleted; b=1", "", true, "b=1", ""},
        {"trailing separators ignored", "a=1;", "b=2;", true, "b=2; a=1", "b=2;"},
    };
    // Copies are needed because MergeCookies takes both strings by reference and rewrites them.
    // The result is also written back into submitted.
    for (const Case& c : cases) {
        std::string submitted = c.submitted;
        std::string received = c.received;
        EXPECT_EQ(MergeCookies(submitted, received, c.deduplicate), c.result) << c.name;
        EXPECT_EQ(submitted, c.result) << c.name;
        EXPECT_EQ(received, c.receivedAfter) << c.name;
    }
}

TEST(SplitHeaderLine, Cases)
{
    EXPECT_EQ(SplitHeaderLine("  Content-Type :  text/html  "), std::make_pair(std::string("Content-Type"),
                                                                               std::string("text/html")));
    EXPECT_EQ(SplitHeaderLine("Referer: http://a:80/x"), std::make_pair(std::string("Referer"),
                                                                         std::string("http://a:80/x")));
    EXPECT_EQ(SplitHeaderLine("no colon"), std::make_pair(std::string(), std::string()));
    EXPECT_EQ(SplitHeaderLine("Empty:"), std::make_pair(std::string("Empty"), std::string()));
}

TEST(UrlSplitting, HostPortPath)
{
    struct Case {
        std::string url;
        std::string host;
        int port;
        std::string path;
    };
    // The scheme is case-insensitive and the host is lower-cased. http or no scheme defaults to
    // port 80, https to 443. A missing path becomes "/", and the query stays in the path.
    const Case cases[] = {
        {"http://Example.com/a/b?c=1", "example.com", 80, "/a/b?c=1"},
        {"HTTPS://Secure.Example.com", "secure.example.com", 443, "/"},
        {"https://h:8443/x", "h", 8443, "/x"},
        {"http://127.0.0.1:3000/search?keywords=a", "127.0.0.1", 3000, "/search?keywords=a"},
        {"example.org/p", "example.org", 80, "/p"},
        {"ftp-like.host", "ftp-like.host", 80, "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UrlHost(c.url), c.host) << c.url;
        EXPECT_EQ(UrlPort(c.url), c.port) << c.url;
        EXPECT_EQ(UrlPath(c.url), c.path) << c.url;
    }
}

TEST(HttpRules, TimeoutValues)
{
    struct Case {
        std::optional<int> given;
        long ms;
    };
    // Positive seconds become milliseconds for both connect and idle (5 gives 5000). Missing, zero
    // and negatives other than -1 give the 15000 default.
    const Case cases[] = {{std::nullopt, 15000}, {0, 15000}, {5, 5000}, {-7, 15000}};
    for (const Case& c : cases) {
        HttpTimeouts t = requestTimeouts(c.given);
        EXPECT_EQ(t.connectMs, c.ms);
        EXPECT_EQ(t.idleMs, c.ms);
    }
    // -1 is the one value that selects the facility's own timeouts; -7 above does not.
    HttpTimeouts own = requestTimeouts(-1);
    EXPECT_EQ(own.connectMs, kFacilityTimeouts.connectMs);
    EXPECT_EQ(own.idleMs, kFacilityTimeouts.idleMs);
}

TEST(HttpRules, HeaderCompletionOrder)
{
    const std::string url = "http://h/p";
    const std::string ua = "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
    // Missing headers are appended in a fixed order: Accept, Referer (the URL), Accept-Language,
    // User-Agent. The third flag adds the agent and the fourth the form Content-Type. Lower-case
    // "accept: x" is not counted as present, so Accept is still added.
    EXPECT_EQ(completeHeaderBlock("", url, true, false, true),
              "Accept: */*\r\nReferer: http://h/p\r\nAccept-Language: zh-cn" + ua);
    EXPECT_EQ(completeHeaderBlock("accept: x", url, true, false, true),
              "accept: x\r\nAccept: */*\r\nReferer: http://h/p\r\nAccept-Language: zh-cn" + ua);
    // A caller's Referer and User-Agent count as present, so neither default is added.
    EXPECT_EQ(completeHeaderBlock("Referer: r\r\nUser-Agent: me", url, true, false, true),
              "Referer: r\r\nUser-Agent: me\r\nAccept: */*\r\nAccept-Language: zh-cn");
    EXPECT_EQ(completeHeaderBlock("", url, true, true, true),
              "Accept: */*\r\nReferer: http://h/p\r\nAccept-Language: zh-cn" + ua +
                  "\r\nContent-Type: application/x-www-form-urlencoded");
    // With the fifth flag set, "content-type" is rewritten to "Content-Type" and then counts as
    // present.
    EXPECT_EQ(completeHeaderBlock("content-type: a/b", url, false, true, true),
              "Content-Type: a/b\r\nAccept: */*\r\nReferer: http://h/p\r\nAccept-Language: zh-cn");
    // Without the rewrite a lower-case type does not count as present.
    EXPECT_EQ(completeHeaderBlock("content-type: a/b", url, false, true, false),
              "content-type: a/b\r\nAccept: */*\r\nReferer: http://h/p\r\nAccept-Language: zh-cn"
              "\r\nContent-Type: application/x-www-form-urlencoded");
}

TEST(HttpRules, CookieHarvesting)
{
    // Mixes exact Set-Cookie lines, a prefixed name and a lower-case name.
    const std::string headers = "Content-Type: text/html\r\nSet-Cookie: a=1; Path=/\r\nSet-Cookie:  b=2 \r\n"
                                "X-Set-Cookie: no=1\r\nset-cookie: low=1; x\r\n";
    // Strict mode takes only lines named "Set-Cookie" exactly. It keeps the trimmed text before
    // the first ';' and joins items with "; ".
    EXPECT_EQ(harvestCookies(headers, false), "a=1; b=2");
    // Lenient: any line containing "Set-Cookie" (case-sensitive) counts; one
    // without ";" is taken whole, less "Set-Cookie:".
    EXPECT_EQ(harvestCookies(headers, true), "a=1; b=2; X- no=1");
    EXPECT_EQ(harvestCookies("Content-Type: x\r\n", false), "");
    EXPECT_EQ(harvestCookies("", true), "");
}

TEST(HttpRules, HeaderListReplacesSameName)
{
    // set matches names ignoring case and replaces the line in place, taking the new spelling. So
    // "cookie" ends up at index 0 and the count stays at 2.
    HeaderList list;
    list.set("Cookie", "a=1");
    list.set("Accept", "x");
    list.set("cookie", "b=2");
    ASSERT_EQ(list.lines().size(), 2u);
    EXPECT_EQ(list.lines()[0], std::make_pair(std::string("cookie"), std::string("b=2")));
    // The block is split on CRLF, and empty or colon-less lines are skipped. Each line goes
    // through set: Accept is replaced in place at index 1, and X is appended at index 2.
    addHeaderBlock(list, "X: 1\r\n\r\nnocolon\r\nAccept: */*");
    ASSERT_EQ(list.lines().size(), 3u);
    EXPECT_EQ(list.lines()[1].second, "*/*");
    EXPECT_EQ(list.lines()[2].first, "X");
}

TEST(TlsRelaxedHosts, OnlyNamedHostsAndOffByDefault)
{
    // The relaxed host list is process-wide, so it is cleared at the start and end to keep other
    // tests unaffected.
    setTlsRelaxedHosts({});
    EXPECT_FALSE(tlsRelaxedFor("https://nas.lan:8443/x"));
    // Matching ignores case and port but needs the exact host. A longer name that merely starts
    // with it does not match.
    setTlsRelaxedHosts({"NAS.lan"});
    EXPECT_TRUE(tlsRelaxedFor("https://nas.lan:8443/x"));
    EXPECT_FALSE(tlsRelaxedFor("https://nas.lan.evil.example/x"));
    EXPECT_FALSE(tlsRelaxedFor("https://other/x"));
    setTlsRelaxedHosts({});
}

TEST(ServiceSettings, DefaultsPointAtTheLocalCatalogue)
{
    ServiceSettings s;
    EXPECT_EQ(s.musicApiBase, "http://127.0.0.1:3000");
    EXPECT_EQ(s.radioApiBase, "http://127.0.0.1:3000");
    EXPECT_TRUE(s.tlsRelaxedHosts.empty());
    // forCatalogueHost builds an http base on port 3000 and puts an IPv6 literal in brackets.
    EXPECT_EQ(ServiceSettings::forCatalogueHost("192.0.2.7").musicApiBase, "http://192.0.2.7:3000");
    EXPECT_EQ(ServiceSettings::forCatalogueHost("::1").musicApiBase, "http://[::1]:3000");

    // set trims the value and returns false for a file URL or an unknown key.
    EXPECT_TRUE(s.set("MusicApiBase", " https://music.lan:3443 "));
    EXPECT_EQ(s.get("MusicApiBase"), "https://music.lan:3443");
    EXPECT_FALSE(s.set("MusicApiBase", "file:///etc/passwd"));
    EXPECT_FALSE(s.set("NoSuchKey", "http://x"));
    // The list is split on commas, items are trimmed, and empty items are dropped. get joins them
    // back with bare commas.
    EXPECT_TRUE(s.set("TlsRelaxedHosts", "music.lan, nas.lan,"));
    EXPECT_EQ(s.tlsRelaxedHosts, (std::vector<std::string>{"music.lan", "nas.lan"}));
    EXPECT_EQ(s.get("TlsRelaxedHosts"), "music.lan,nas.lan");
}
