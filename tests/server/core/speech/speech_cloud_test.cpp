// The Baidu and second speech engines against stand-ins of their services on
// 127.0.0.1, with the request bytes checked and the "not audio" paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/core/speech/baidu_speech_engine.h"
#include "server/core/speech/second_speech_engine.h"
#include "tests/server/speech_stand_in.h"

namespace lirune::server {
namespace {

using test::SpeechStandIn;
using test::StandInRequest;
using test::StandInResponse;
using ::testing::MatchesRegex;

const std::string Mp3Bytes = std::string("ID3\x03\0\0\0\0\0\0", 10) + "\xFF\xFB\x90\x64 speech";

// ---- Baidu ----

struct BaiduFixture : ::testing::Test {
    std::string synthesisType = "audio/mp3";
    // The engine is expected to take the token from access_token: the query in the first test
    // carries tok=24.tok-en.1. One test swaps in an error document that has no such field.
    std::string tokenAnswer =
        R"({"refresh_token":"r.1","expires_in":2592000,"access_token":"24.tok-en.1","scope":"a"})";
    // The token and the synthesis come from two different hosts.
    SpeechStandIn oauth{[this](const StandInRequest& request) {
        // Only the token path gets a 200 answer. Any other target gets 404, so a wrong path shows
        // up as a failed synthesis.
        return request.target.starts_with("/oauth/2.0/token?") ? StandInResponse{200, "application/json", tokenAnswer}
                                                               : StandInResponse{404, "text/plain", "no"};
    }};
    SpeechStandIn synthesis{[this](const StandInRequest& request) {
        if (!request.target.starts_with("/text2audio?"))
            return StandInResponse{404, "text/plain", "no"};
        return synthesisType == "audio/mp3" ? StandInResponse{200, synthesisType, Mp3Bytes}
                                            : StandInResponse{200, synthesisType, R"({"err_no":502})"};
    }};

    BaiduSpeechEngine engine() const
    {
        SpeechSettings settings;
        settings.baiduClientId = "ID24";
        settings.baiduClientSecret = "SECRET32";
        settings.baiduOAuthBase = oauth.base();
        settings.baiduSynthesisBase = synthesis.base() + "/";
        return BaiduSpeechEngine(settings);
    }
};

TEST_F(BaiduFixture, TokenThenSynthesisGivesTheMp3)
{
    // Voice "4" ends up as per=4 in the query checked below.
    const SpeechAudio audio = engine().synthesize("晴天 ok", "4");
    EXPECT_EQ(audio.bytes, Mp3Bytes);
    EXPECT_EQ(audio.suffix, "mp3");

    ASSERT_EQ(oauth.requests().size(), 1u);
    EXPECT_EQ(oauth.requests()[0].method, "GET");
    // The client id and secret travel in the GET query, with grant_type=client_credentials first.
    EXPECT_EQ(oauth.requests()[0].target,
              "/oauth/2.0/token?grant_type=client_credentials&client_id=ID24&client_secret=SECRET32");
    // Exactly one call to each host, token first: there is no retry and no second token fetch.
    ASSERT_EQ(synthesis.requests().size(), 1u);
    EXPECT_EQ(synthesis.requests()[0].method, "GET");
    // Every byte of the UTF-8 text is encoded, letters included.
    EXPECT_THAT(synthesis.requests()[0].target,
                MatchesRegex("/text2audio\\?tex=%E6%99%B4%E5%A4%A9%20%6F%6B&tok=24\\.tok-en\\.1"
                             "&cuid=[0-9A-Za-z]{10}&ctp=1&lan=zh&vol=5&per=4"));
}

// personFor keeps 0, 1, 3 and 4, maps 62060 and 10003 to 0 and 68030 and 68010 to 1. Everything
// else becomes 0, so text such as "x&per=9" cannot reach the query.
TEST_F(BaiduFixture, VoiceCodesBecomePersons)
{
    const std::pair<const char*, int> cases[] = {{"0", 0},     {"1", 1},     {"3", 3},      {"4", 4},
                                                 {"62060", 0}, {"68030", 1}, {"68010", 1},  {"10003", 0},
                                                 {"2", 0},     {"", 0},      {"x&per=9", 0}};
    for (const auto& [voice, person] : cases) {
        SCOPED_TRACE(voice);
        EXPECT_EQ(BaiduSpeechEngine::personFor(voice), person);
    }
    // End to end: voice 68030 gives per=1, the last query parameter.
    engine().synthesize("x", "68030");
    ASSERT_EQ(synthesis.requests().size(), 1u);
    EXPECT_TRUE(synthesis.requests()[0].target.ends_with("&per=1"));
}

// A 200 answer with a non-audio content type gives empty bytes, and the engine sends no second
// request.
TEST_F(BaiduFixture, AnswerThatIsNotAudioPlaysNothing)
{
    synthesisType = "application/json";
    EXPECT_TRUE(engine().synthesize("晴天", "0").bytes.empty());
    EXPECT_EQ(synthesis.requests().size(), 1u);
}

TEST_F(BaiduFixture, FailedTokenStillAsksAndPlaysNothing)
{
    // An error document with no access_token leaves the token empty.
    tokenAnswer = R"({"error":"invalid_client","error_description":"unknown client id"})";
    synthesisType = "application/json"; // the service refuses an empty token
    EXPECT_TRUE(engine().synthesize("晴天", "0").bytes.empty());
    ASSERT_EQ(synthesis.requests().size(), 1u);
    // The synthesis is still requested, with an empty tok value.
    EXPECT_NE(synthesis.requests()[0].target.find("&tok=&cuid="), std::string::npos);
}

TEST(BaiduSpeech, UnreachableServicePlaysNothing)
{
    std::string closedBase;
    {
        SpeechStandIn gone{[](const StandInRequest&) { return StandInResponse{}; }};
        closedBase = gone.base();
    }
    SpeechSettings settings;
    // Both hosts point at the same address; the credentials keep their defaults.
    settings.baiduOAuthBase = settings.baiduSynthesisBase = closedBase;
    EXPECT_TRUE(BaiduSpeechEngine(settings).synthesize("晴天", "0").bytes.empty());
}

// ---- The second service ----

// Key "Lirune-Key-2024!" (see speech_signing_test.cpp for how these were made).
constexpr const char* Exchange =
    "MDEyMzQ1Njc4OUFCQ0RFRkxhaWJyY3VkbmVlZi1nS2hlaXlqLWsybDBtMm40byFwRkVEQ0JBOTg3NjU0MzIxMA==";
// The request document for the hash of "晴天", encrypted under that key.
constexpr const char* ReqForQingtian =
    "CvEFAOlBxkvtXBlHegUzm4aQrn6XzSDbCsvuPDW3XvF9HoqZtgwRZdMkiU8u67I+oVsXBYXfUdk9z9smyshSKQI7P1nxyVohsjaxTdSR4B95cqdUR+"
    "uz0TkNA+YVBZsZ";
// {"code":0,"time_stamp":"1718000000123","sign_text":"9b3c1f0a7e5d2c4b8a6f0e1d2c3b4a59"} under that key.
constexpr const char* SignBody =
    "oVeSz4ihuLpRYFL7+7fq28gSxnyFanzlwOBYD49f3CvP8I/1mXG98+E3RRG5s6LBlBvetkaGe/5qg6RHYLyLoCBy"
    "WgMrpvdtcdGpckNTARTzpgNehPWs8kNDVequa5sP";

struct SecondFixture : ::testing::Test {
    // The Base64 exchange value from which the engine takes its AES key. One failure case empties
    // it.
    std::string exchangeAnswer = Exchange;
    // The sign answer carries the encrypted sign document in its body field.
    std::string signAnswer = std::string(R"({"code":0,"msg":"ok","body":")") + SignBody + R"("})";
    std::string synthesisType = "audio/mpeg";
    SpeechStandIn service{[this](const StandInRequest& request) {
        if (request.target == "/web-server/exchange")
            return StandInResponse{200, "text/plain", exchangeAnswer};
        if (request.target == "/web-server/1.0/works_synth_sign")
            return StandInResponse{200, "application/json", signAnswer};
        return StandInResponse{404, "text/plain", "no"};
    }};
    // Audio only for the signed values, as the real service would check them.
    SpeechStandIn synthesisHost{[this](const StandInRequest& request) {
        // ts and sign match the values inside SignBody. A signed request therefore proves the
        // engine decrypted the sign answer with the key from the exchange value.
        const bool signedRequest =
            request.target.starts_with("/synth?ts=1718000000123&sign=9b3c1f0a7e5d2c4b8a6f0e1d2c3b4a59&");
        if (signedRequest && synthesisType == "audio/mpeg")
            return StandInResponse{200, "audio/mpeg", Mp3Bytes};
        // Unsigned requests always get JSON. Signed ones get synthesisType, so a test can make
        // even a correct request return no audio.
        return StandInResponse{200, signedRequest ? synthesisType : "application/json", R"({"code":10105})"};
    }};

    SpeechSettings settings() const
    {
        SpeechSettings s;
        s.engine = "second";
        s.secondServiceBase = service.base();
        s.secondOrigin = "http://front.example";
        s.secondSynthesisHost = "127.0.0.1:" + std::to_string(synthesisHost.port());
        return s;
    }
};

TEST_F(SecondFixture, ExchangeSignAndSynthesisGiveTheMp3)
{
    // A leading space and a line break: the hash is that of "晴天", the content keeps them.
    const SpeechAudio audio = SecondSpeechEngine(settings()).synthesize(" 晴天\r\n", "62060");
    EXPECT_EQ(audio.bytes, Mp3Bytes);
    EXPECT_EQ(audio.suffix, "mp3");

    const std::vector<StandInRequest> requests = service.requests();
    // Two requests in this order: exchange, then sign.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/web-server/exchange");
    EXPECT_EQ(requests[0].body, "");
    const std::string signBody = std::string("{\"req\":\"") + ReqForQingtian + "\"}";
    // 8 characters of {"req":" plus 128 Base64 characters plus 2 of "} give 138.
    EXPECT_EQ(signBody.size(), 138u);
    // The raw request is compared whole, so header order, spelling (Content-type) and the
    // configured Origin are all fixed.
    EXPECT_EQ(requests[1].raw, "POST /web-server/1.0/works_synth_sign HTTP/1.1\r\n"
                               "Host: 127.0.0.1:" +
                                   std::to_string(service.port()) +
                                   "\r\n"
                                   "Connection: keep-alive\r\n"
                                   "Content-Length: 138\r\n"
                                   "Origin: http://front.example\r\n"
                                   "Content-type: application/json\r\n"
                                   "\r\n" +
                                   signBody);

    const std::vector<StandInRequest> synthesis = synthesisHost.requests();
    ASSERT_EQ(synthesis.size(), 1u);
    EXPECT_EQ(synthesis[0].method, "GET");
    // Order: ts and sign from the decrypted document, vid taken verbatim, volume and speed fixed
    // at 0, then content.
    EXPECT_EQ(synthesis[0].target, "/synth?ts=1718000000123&sign=9b3c1f0a7e5d2c4b8a6f0e1d2c3b4a59&vid=62060"
                                   "&volume=0&speed=0&content=%20%E6%99%B4%E5%A4%A9%0D%0A");
}

TEST_F(SecondFixture, ClientVoiceStaysOneQueryValue)
{
    SecondSpeechEngine(settings()).synthesize("晴天", "1&speed=9");
    ASSERT_EQ(synthesisHost.requests().size(), 1u);
    // The voice is percent-encoded as one vid value, so "&speed=9" cannot add a parameter ahead of
    // the fixed speed=0.
    EXPECT_NE(synthesisHost.requests()[0].target.find("&vid=1%26speed%3D9&volume=0&speed=0&"), std::string::npos);
}

TEST_F(SecondFixture, AnswerThatIsNotAudioPlaysNothing)
{
    synthesisType = "application/json";
    EXPECT_TRUE(SecondSpeechEngine(settings()).synthesize("晴天", "0").bytes.empty());
    // A non-audio answer to a signed request still gives empty bytes after exactly one synthesis
    // request.
    EXPECT_EQ(synthesisHost.requests().size(), 1u);
}

TEST_F(SecondFixture, FailedStepsLeaveEmptyValuesAndPlayNothing)
{
    struct Case {
        const char* name;
        std::string exchange;
        std::string sign;
        const char* signBody; // what the sign request carried
    };
    // Copied before the loop, because each case overwrites signAnswer.
    const std::string validSign = signAnswer;
    // Three cases. An empty exchange value gives no key, so req is empty. The second has a sign
    // answer with no body. The third has a body encrypted under another key, which the key from
    // Exchange cannot decrypt.
    const Case cases[] = {
        {"no exchange value", "", validSign, "{\"req\":\"\"}"},
        {"sign answer without a body", Exchange, R"({"code":40001,"msg":"bad req"})", nullptr},
        {"sign body under another key", Exchange,
         R"({"body":"1XNcD/IW53T/3kyn0AOY1o5eKBwDch6eTnRvpCav7dIkXYZOJwzJfiNvrBHjT9pUBY33DH3RbcUwR6667PmIuLAmC9KyWPSwlxFw3yXvLQaQH/TS3kfKQlmSELkjxjab"})",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exchangeAnswer = c.exchange;
        signAnswer = c.sign;
        const std::size_t before = synthesisHost.requests().size();
        EXPECT_TRUE(SecondSpeechEngine(settings()).synthesize("晴天", "0").bytes.empty());
        const std::vector<StandInRequest> requests = service.requests();
        if (c.signBody) {
            EXPECT_EQ(requests.back().body, c.signBody);
            // 10 is the length of {"req":""}, sent when no key could be made.
            EXPECT_NE(requests.back().raw.find("\r\nContent-Length: 10\r\n"), std::string::npos);
        }
        // The synthesis is still asked for, with empty signed values.
        ASSERT_EQ(synthesisHost.requests().size(), before + 1);
        // With no decrypted document, ts and sign stay empty and vid follows them.
        EXPECT_TRUE(synthesisHost.requests().back().target.starts_with("/synth?ts=&sign=&vid=0&"));
    }
}

// No network: only the built header block and URL strings are checked.
TEST(SecondSpeech, SignHeadersAndSynthesisAddress)
{
    SpeechSettings s;
    s.secondServiceBase = "https://speech.example.com/";
    s.secondSynthesisHost = "tts.example.com";
    SecondSpeechEngine noOrigin(s);
    // With no Origin set, Origin is the service base's scheme and host without the trailing slash,
    // and Host is the bare host.
    EXPECT_EQ(noOrigin.signHeaders(138), "Host: speech.example.com\r\nConnection: keep-alive\r\nContent-Length: 138\r\n"
                                         "Origin: https://speech.example.com\r\nContent-type: application/json");
    EXPECT_EQ(noOrigin.synthesisUrl("1", "s", "3", "a b"),
              "http://tts.example.com:17063/synth?ts=1&sign=s&vid=3&volume=0&speed=0&content=a%20b");

    s.secondOrigin = "https://www.example.com";
    // A host given with scheme, port and trailing slash is used as given, and "/synth?" follows
    // with no doubled slash.
    s.secondSynthesisHost = "https://tts.example.com:8443/";
    SecondSpeechEngine withOrigin(s);
    EXPECT_NE(withOrigin.signHeaders(138).find("\r\nOrigin: https://www.example.com\r\n"), std::string::npos);
    EXPECT_TRUE(withOrigin.synthesisUrl("1", "s", "3", "a").starts_with("https://tts.example.com:8443/synth?"));
}

} // namespace
} // namespace lirune::server
