// Decoding of lyric files, artist splitting and request ids.
#include <gtest/gtest.h>

#include "gbk.h"
#include "text_util.h"
#include "track_traits.h"

using namespace lirune::catalog;

TEST(DecodeTextFile, EveryCommonEncodingBecomesUtf8WithLfLineEnds)
{
    // The expected output uses LF line ends and no byte-order mark, so the CRLF, CR-only and
    // BOM-prefixed inputs below must all come back equal to this string.
    const std::string text = "[00:01.00]晴天娃娃\n[00:02.00]Hello\n";
    // The case named utf16le expects the decoder to recognise this two-byte prefix and read what
    // follows as two-byte little-endian units.
    std::string utf16le = "\xFF\xFE";
    for (char c : std::string("[00:01]A\r\n"))
        utf16le += std::string{c, '\0'};
    utf16le += std::string("\x2D\x4E", 2); // 中 little-endian
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"utf8", text, text},
        {"utf8 bom crlf", "\xEF\xBB\xBF[00:01.00]晴天娃娃\r\n[00:02.00]Hello\r\n", text},
        {"old mac cr", "[00:01.00]晴天娃娃\r[00:02.00]Hello\r", text},
        {"gbk", lirune::utf8ToGbk(text), text},
        {"utf16le", utf16le, "[00:01]A\n中"},
        {"empty", "", ""},
    };
    // The case name is streamed into a failure so the broken encoding can be seen at once.
    for (const auto& c : cases)
        EXPECT_EQ(decodeTextFile(c.bytes), c.expected) << c.name;
}

TEST(SplitArtists, SplitsOnSlashSemicolonAndIdeographicComma)
{
    EXPECT_EQ(splitArtists({"林小雨/陈大山"}), (std::vector<std::string>{"林小雨", "陈大山"}));
    EXPECT_EQ(splitArtists({"The Lanterns; Mia Chen"}), (std::vector<std::string>{"The Lanterns", "Mia Chen"}));
    EXPECT_EQ(splitArtists({"测试歌手、林小雨"}), (std::vector<std::string>{"测试歌手", "林小雨"}));
    // Several tag values, repeats and empty pieces.
    EXPECT_EQ(splitArtists({"A / B", "B", " ;; ", "C"}), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(splitArtists({}).empty());
}

TEST(ParseId, OnlyPlainDecimalNumbers)
{
    EXPECT_EQ(parseId("123"), 123);
    EXPECT_EQ(parseId("0"), 0);
    // Eighteen nines are the largest value accepted here; the nineteen-digit 1000000000000000000
    // below is refused even though it would still fit in an int64.
    EXPECT_EQ(parseId("999999999999999999"), 999999999999999999);
    // Signs, spaces on either side, exponents, hex prefixes and any text after the digits all make
    // parseId give no value.
    for (const char* bad : {"", "-1", "+1", "1 ", " 1", "1e3", "0x10", "12a", "1;DROP", "1000000000000000000"})
        EXPECT_FALSE(parseId(bad)) << bad;
}

TEST(SanitizeUtf8, InvalidBytesBecomeReplacementCharacters)
{
    EXPECT_EQ(sanitizeUtf8("a\xFF"
                           "b"),
              "a\xEF\xBF\xBD"
              "b");
    // Each of the three bytes is replaced on its own, so this sequence gives three replacement
    // characters rather than one.
    EXPECT_EQ(sanitizeUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // a surrogate
    EXPECT_EQ(sanitizeUtf8("晴天"), "晴天");
    EXPECT_TRUE(isValidUtf8("晴天 ok"));
    EXPECT_FALSE(isValidUtf8("\xC0\xAF")); // overlong "/"
}

TEST(DetectLanguage, TagFirstThenGenreThenScript)
{
    Track t;
    t.title = "红豆冰";
    // With no tags and no genre, a Han-only title gives "zh".
    EXPECT_EQ(detectLanguage(t, {}), "zh");
    // A tag wins over the script of the title: the same Han title gives "yue" here.
    EXPECT_EQ(detectLanguage(t, {"yue"}), "yue");
    t.genre = "粤语流行";
    // A genre containing 粤语 also gives "yue" when no tag is passed; it is cleared afterwards so it
    // does not decide the cases below.
    EXPECT_EQ(detectLanguage(t, {}), "yue");
    t.genre.clear();
    t.title = "桜の道"; // kanji and kana
    EXPECT_EQ(detectLanguage(t, {}), "ja");
    t.title = "사랑";
    EXPECT_EQ(detectLanguage(t, {}), "ko");
    t.title = "Morning Light";
    EXPECT_EQ(detectLanguage(t, {}), "en");
    // A three-letter tag such as "jpn" comes back as "ja", while "yue" above is kept as given.
    EXPECT_EQ(detectLanguage(t, {"jpn"}), "ja");
    t.title = "123";
    // Digits belong to no script, so nothing is detected and the result is empty.
    EXPECT_EQ(detectLanguage(t, {}), "");
}
