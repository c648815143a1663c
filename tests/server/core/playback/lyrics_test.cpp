#include <gtest/gtest.h>

#include "server/core/playback/lyrics.h"

using namespace lirune;
using namespace lirune::server;

TEST(Lyrics, LyricLineAtFindsTheLineOfTheSecond)
{
    // Line ends are backslash + "n", as the lyric text arrives from the catalogue.
    const std::string lrc = R"([00:05.10]A\n[00:05.80]B\n[00:07.00]C\n[01:02.50]长句，带标点\n[01:03.00]末行)";
    struct Case {
        const char* clock;
        std::string line;
    } cases[] = {
        {"00:05", "B"},                                           // the last line of the second wins
        {"00:06", ""},                                            // nothing stamped
        {"00:07", "C"}, {"01:02", "长句，带标点"}, {"01:03", ""}, // the last line has no line end after it
        {"99:59", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LyricLineAt(lrc, c.clock), c.line) << c.clock;

    // Real line breaks instead of backslash-n: every line reads empty.
    EXPECT_EQ(LyricLineAt("[00:05.10]A\n[00:06.00]B\n", "00:05"), "");
    // A later segment that mentions the clock only in its text still counts.
    EXPECT_EQ(LyricLineAt(R"([00:05.00]X\n[00:09.00]at 00:05]Y\n)", "00:05"), "Y");
    EXPECT_EQ(LyricLineAt("", "00:00"), "");
    EXPECT_EQ(TextAfterLast("a-b-c", "-"), "c");
    EXPECT_EQ(TextAfterLast("abc", "-"), "");
    EXPECT_EQ(TextAfterLast("abc", ""), "");
}

TEST(Lyrics, TheLineInEffectIsThatOfTheLatestSecondWithALine)
{
    // An empty line (an interlude) keeps the one before it, as clients do.
    const std::string lrc = R"([00:02.00]一\n[00:05.50]二\n[00:07.00]\n[01:40.00]三\n)";
    struct Case {
        int64_t seconds;
        std::string line;
    } cases[] = {
        {0, ""}, {1, ""},              // before the first line
        {2, "一"}, {4, "一"},          // on its second and between stamps
        {5, "二"}, {7, "二"}, {99, "二"}, // an empty line shows nothing new
        {100, "三"}, {6000, "三"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lyricLineInEffect(lrc, c.seconds), c.line) << c.seconds;
    EXPECT_EQ(lyricLineInEffect("", 30), "");
}

TEST(Lyrics, ProgressReadingsOnBothScales)
{
    const double bps = 176400;
    struct Case {
        const char* name;
        double posSeconds, lenSeconds;
        int scale;
        int slider;
        QString value, elapsed, total;
        bool ended;
    } cases[] = {
        {"61.9 s of 3 min, request scale", 61.9, 180, 578, 343, "198", "01:01", "03:00", false},
        {"61.9 s of 3 min, random scale", 61.9, 180, 400, 343, "137", "01:01", "03:00", false},
        {"the end", 180, 180, 578, 1000, "578", "03:00", "03:00", true},
        {"the last second", 179.5, 180, 578, 997, "576", "02:59", "03:00", false},
        {"start", 0, 30, 400, 0, "0", "00:00", "00:30", false},
        {"100 minutes", 6000, 6001, 578, 999, "577", "100:00", "100:01", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = readProgress(static_cast<uint64_t>(c.posSeconds * bps),
                                    static_cast<uint64_t>(c.lenSeconds * bps), bps, c.scale);
        EXPECT_TRUE(r.known);
        EXPECT_EQ(r.slider, c.slider);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.elapsed, c.elapsed);
        EXPECT_EQ(r.total, c.total);
        EXPECT_EQ(r.ended(), c.ended);
        EXPECT_EQ(r.timeText(), c.elapsed + " | " + c.total);
    }
    // No length: zeros, and not taken for an ended song.
    const auto none = readProgress(12345, 0, bps, 578);
    EXPECT_FALSE(none.known);
    EXPECT_FALSE(none.ended());
    EXPECT_EQ(none.slider, 0);
    EXPECT_EQ(none.value, "0");
    EXPECT_EQ(none.timeText(), "00:00 | 00:00");
}

TEST(Lyrics, ClockTextAndNoLyricsValues)
{
    EXPECT_EQ(clockText(0), "00:00");
    EXPECT_EQ(clockText(61), "01:01");
    EXPECT_EQ(clockText(5999), "99:59");
    EXPECT_EQ(clockText(6000), "100:00");
    EXPECT_TRUE(noLyrics(""));
    EXPECT_TRUE(noLyrics("没有匹配到歌词."));
    EXPECT_FALSE(noLyrics("[00:01]x"));
}

TEST(Lyrics, RadioLyricFilesBecomeReadable)
{
    const std::string file = "[00:01.00]一\r\n[00:02.00]二\n[00:03.00]三";
    const std::string escaped = EscapeLineBreaks(file);
    EXPECT_EQ(escaped, R"([00:01.00]一\n[00:02.00]二\n[00:03.00]三)");
    EXPECT_EQ(LyricLineAt(escaped, "00:01"), "一");
    EXPECT_EQ(LyricLineAt(escaped, "00:02"), "二");
    EXPECT_EQ(LyricLineAt(file, "00:02"), ""); // unescaped, as the file comes
}
