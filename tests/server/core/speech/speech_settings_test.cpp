// The speech settings' defaults, and the choice of engine with its
// fall-back to the offline engine. Reading them from sys.ini is tested with
// the sys.ini table.
#include <gtest/gtest.h>

#include "server/core/speech/speech_settings.h"

namespace lirune::server {
namespace {

// The built-in default is the offline engine. The second service's addresses start empty, so
// choosing it without configuring them falls back to offline.
TEST(SpeechSettings, Defaults)
{
    const SpeechSettings s;
    EXPECT_EQ(s.engine, "offline");
    EXPECT_EQ(s.baiduClientId, "Qm7TzR2vLp9XwK4dNc8HbY3s");
    EXPECT_EQ(s.baiduClientSecret, "Vb4nJr8TqLw2ZyXe6HsPd9KmUc3FgA7t");
    EXPECT_EQ(s.secondServiceBase, "");
    EXPECT_EQ(s.secondSynthesisHost, "");
    EXPECT_EQ(s.secondOrigin, "");
}

TEST(SpeechSettings, EngineChoiceAndFallBack)
{
    SpeechSettings configuredSecond;
    configuredSecond.engine = "second";
    configuredSecond.secondServiceBase = "http://127.0.0.1:9";
    configuredSecond.secondSynthesisHost = "127.0.0.1";
    // Same as configuredSecond but with no synthesis host, which counts as unconfigured.
    SpeechSettings bareSecond;
    bareSecond.engine = "second";
    bareSecond.secondServiceBase = "http://127.0.0.1:9";
    SpeechSettings baiduWithoutSecret;
    baiduWithoutSecret.engine = "baidu";
    // Only the secret is cleared; the default client id stays.
    baiduWithoutSecret.baiduClientSecret.clear();
    SpeechSettings baidu;
    baidu.engine = "baidu";
    SpeechSettings unknown;
    unknown.engine = "robot";

    struct Case {
        const char* name;
        SpeechSettings settings;
        const char* engine;
        const char* logMentions; // nullptr: no log line
    };
    // Each fallback must name its cause in the log: the missing setting's key, or the unknown
    // engine's name.
    const Case cases[] = {
        {"offline", SpeechSettings{}, "offline", nullptr},
        {"baidu", baidu, "baidu", nullptr},
        {"second", configuredSecond, "second", nullptr},
        {"baidu without secret", baiduWithoutSecret, "offline", "BaiduClientSecret"},
        {"second without synthesis host", bareSecond, "offline", "SecondSynthesisHost"},
        {"unknown engine", unknown, "offline", "robot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        // Log lines are collected through the callback so their number and text can be checked.
        const std::unique_ptr<SpeechEngine> engine =
            makeSpeechEngine(c.settings, [&lines](const std::string& line) { lines.push_back(line); });
        // An engine always comes back, even for an unknown engine name.
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine->name(), c.engine);
        if (!c.logMentions) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        // Exactly one log line per fallback, naming the cause and the offline engine (离线语音).
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.logMentions), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("离线语音"), std::string::npos) << lines[0];
        // Credentials never reach the log.
        EXPECT_EQ(lines[0].find(c.settings.baiduClientId.empty() ? "\x01" : c.settings.baiduClientId),
                  std::string::npos);
        // Searching for an empty string matches at 0, so the id check above searches for a control
        // character when the id is empty. The default secret is searched literally because the
        // case's own secret may have been cleared.
        EXPECT_EQ(lines[0].find("Vb4nJr8TqLw2ZyXe6HsPd9KmUc3FgA7t"), std::string::npos);
    }
    // No log function: still the offline engine.
    EXPECT_EQ(makeSpeechEngine(bareSecond, nullptr)->name(), "offline");
}

} // namespace
} // namespace lirune::server
