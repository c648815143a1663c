// Marker cutting and the encoding helpers.
#include <gtest/gtest.h>

#include "gbk.h"
#include "text.h"
#include "utf.h"

using namespace lirune;

namespace {

// One row of the TextBetween table: the text, both markers, the 1-based byte position where the
// search for the start marker begins, whether letters match regardless of case, and the expected
// cut. The name is streamed into the failure message so a failing row can be identified.
struct BetweenCase {
    const char* name;
    std::string text;
    std::string start;
    std::string end;
    int from;
    bool ignoreCase;
    std::string expected;
};

} // namespace

TEST(TextBetween, Cases)
{
    // Converted once at run time so that the GBK row's text, markers and expected value are all in
    // GBK bytes. Comparing GBK text against UTF-8 markers would find nothing.
    const std::string gbkText = utf8ToGbk("歌名：《中文》；歌手：某人");
    // The end marker is searched from just after the start marker, never from inside it. For
    // "aaab", the start "aa" is found at index 0 and the search for "ab" begins at index 2, where
    // it matches at once, so the cut is empty. For "a]b[c", the ']' before '[' is ignored and none
    // follows, so the result is empty. An empty marker of either kind gives an empty result rather
    // than matching at position 0. The placeholder inside a marker stands for a double quote, in
    // both its UTF-8 and its GBK form.
    const BetweenCase cases[] = {
        {"plain", "a[x]b", "[", "]", 1, false, "x"},
        {"no start marker", "abc", "[", "]", 1, false, ""},
        {"start without end after it", "a]b[c", "[", "]", 1, false, ""},
        {"end at once", "a[]b", "[", "]", 1, false, ""},
        {"first start, first end after it", "[1][2]", "[", "]", 1, false, "1"},
        {"end before start is skipped", "END x START y END", "START", "END", 1, false, " y "},
        {"overlapping markers", "aaab", "aa", "ab", 1, false, ""},
        {"end searched right after start", "<<>>", "<<", ">", 1, false, ""},
        {"from skips earlier starts", "[1][2]", "[", "]", 2, false, "2"},
        {"from below 1 means 1", "[1][2]", "[", "]", -5, false, "1"},
        {"from past the end", "[1]", "[", "]", 99, false, ""},
        {"case matters by default", "<A>x</A>", "<a>", "</a>", 1, false, ""},
        {"ignoreCase", "<A>x</A>", "<a>", "</a>", 1, true, "x"},
        {"quote placeholder (UTF-8)", "k=\"v\";", "k=#引号", "#引号", 1, false, "v"},
        {"quote placeholder (GBK)", "k=\"v\";", "k=" + std::string(QuotePlaceholderGbk), std::string(QuotePlaceholderGbk),
         1, false, "v"},
        {"JSON markers", R"({"songName":"Hi","artistId":1})", "\"songName\":\"", "\",\"artistId\"", 1, false, "Hi"},
        {"UTF-8 Chinese markers", "歌名：《中文》；", "《", "》", 1, false, "中文"},
        {"GBK text with GBK markers", gbkText, utf8ToGbk("《"), utf8ToGbk("》"), 1, false, utf8ToGbk("中文")},
        {"empty start marker finds nothing", "abc", "", "c", 1, false, ""},
        {"empty end marker finds nothing", "abc", "a", "", 1, false, ""},
    };
    // EXPECT_EQ keeps going after a mismatch, so every row is checked in one run and each failure
    // is labelled with its row name.
    for (const BetweenCase& c : cases)
        EXPECT_EQ(TextBetween(c.text, c.start, c.end, c.from, c.ignoreCase), c.expected) << c.name;
}

TEST(TextBetween, PlaceholderMarkerFindsTheSamePlaceAsQuotes)
{
    // The quoted "a" before backup= must not be picked up. The start marker includes backup=, so
    // only the value after it qualifies.
    const std::string text = R"(x "a" data-backup="one" "two")";
    // This call uses the defaults: the search starts at byte 1 and case must match.
    EXPECT_EQ(TextBetween(text, "backup=#引号", "#引号"), TextBetween(text, "backup=\"", "\""));
    EXPECT_EQ(TextBetween(text, "backup=#引号", "#引号"), "one");
}

TEST(TextBefore, Cases)
{
    // When the marker is missing, TextBefore gives an empty string, not the whole text.
    EXPECT_EQ(TextBefore("abc\",\"def", "\",\""), "abc");
    EXPECT_EQ(TextBefore("no marker", "\",\""), "");
    // The third argument is a 1-based byte position, not an occurrence count. Searching from byte
    // 3 ('y') finds the ';' at byte 4, so everything before it, "x;y", is returned.
    EXPECT_EQ(TextBefore("x;y;z", ";", 3), "x;y");
    // With ignoreCase set, "ab" matches "AB" at the very start, so nothing precedes it.
    // Case-sensitively, the lowercase "ab" at byte 4 is found, giving "ABx".
    EXPECT_EQ(TextBefore("ABxab", "ab", 1, true), "");
    EXPECT_EQ(TextBefore("ABxab", "ab"), "ABx");
}

TEST(AllTextsBetween, CollectsInTextOrder)
{
    // The vector is seeded with "stale" to show that it is replaced, not appended to. The return
    // value is the number of items.
    std::vector<std::string> out{"stale"};
    EXPECT_EQ(AllTextsBetween("[a] [b] [c]", "[", "]", out), 3);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(AllTextsBetween, StartWithoutEndStopsWithoutAnItem)
{
    // The trailing "[b" has no end marker, so collection stops there and contributes no item.
    // Empty text and text without markers both give an empty vector.
    EXPECT_EQ(AllTextsBetween("[a] [b", "[", "]"), (std::vector<std::string>{"a"}));
    EXPECT_TRUE(AllTextsBetween("", "[", "]").empty());
    EXPECT_TRUE(AllTextsBetween("no markers", "[", "]").empty());
}

// Tracing "<a<b>": the first '<' pairs with the only '>', giving "a<b". The next start is searched
// from just after the first start and finds the inner '<', which gives "b". In the second case, D
// at index 0 pairs with the next A to give "1 ", and D at index 6 gives "2 ". D3 has no A after
// it, so it ends the loop.
TEST(AllTextsBetween, NextStartIsSearchedAfterThePreviousStart)
{
    // Not after the previous end: the inner start opens a second item.
    EXPECT_EQ(AllTextsBetween("<a<b>", "<", ">"), (std::vector<std::string>{"a<b", "b"}));
    // Segments running from one song's duration to the next one's artists.
    EXPECT_EQ(AllTextsBetween("D1 A1 D2 A2 D3", "D", "A"), (std::vector<std::string>{"1 ", "2 "}));
}

TEST(AllTextsBetween, OptionsShapeTheItems)
{
    std::vector<std::string> out;
    // maxLength 3 drops "def" because it is 3 bytes long, so only two items are counted.
    EXPECT_EQ(AllTextsBetween("(ab)(c)(def)", "(", ")", out, false, 3), 2);
    EXPECT_EQ(out, (std::vector<std::string>{"ab", "c"})) << "items of maxLength bytes or more are dropped";
    // Each item is wrapped in the given prefix "<" and suffix ">". With both trailing flags set,
    // the start and end markers are kept around it as well, giving "(<x>)".
    AllTextsBetween("(x)(y)", "(", ")", out, false, 0, "<", ">", true, true);
    EXPECT_EQ(out, (std::vector<std::string>{"(<x>)", "(<y>)"}));
    // ignoreCase affects only how markers are matched; the item text "X" is returned unchanged.
    AllTextsBetween("(X)", "(", ")", out, true);
    EXPECT_EQ(out, (std::vector<std::string>{"X"}));
    // "b[" matches "B[" without regard to case, so "b" is collected. "[a]" has no b before its
    // '[', so it is skipped.
    AllTextsBetween("[a]B[b]", "b[", "]", out, true);
    EXPECT_EQ(out, (std::vector<std::string>{"b"}));
    // The last argument is again a 1-based byte position. Byte 4 is the '(' of "(2)", so "(1)" is
    // never seen.
    AllTextsBetween("(1)(2)(3)", "(", ")", out, false, 0, {}, {}, false, false, 4);
    EXPECT_EQ(out, (std::vector<std::string>{"2", "3"}));
}

TEST(UrlEncode, Cases)
{
    struct Case {
        std::string text;
        bool keepUnreserved;
        bool asUtf8;
        std::string expected;
    };
    // With keepUnreserved off, every byte is encoded, letters included. With asUtf8 off, the text
    // is first turned into GBK bytes. Only letters, digits, '-' and '.' are kept: "_" and "~" are
    // encoded. Hex digits are upper case, and an empty input gives an empty output.
    const Case cases[] = {
        {"a b/c", true, true, "a%20b%2Fc"},
        {"a b/c", false, true, "%61%20%62%2F%63"},
        {"中", true, true, "%E4%B8%AD"},
        {"中", true, false, "%D6%D0"},
        {"中文", false, false, "%D6%D0%CE%C4"},
        {"-._~Az09", true, true, "-.%5F%7EAz09"},
        {"", true, true, ""},
        {"&=?#+%", true, true, "%26%3D%3F%23%2B%25"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlEncode(c.text, c.keepUnreserved, c.asUtf8), c.expected)
            << c.text << " keep=" << c.keepUnreserved << " utf8=" << c.asUtf8;
}

TEST(RandomAlnum, LengthAndAlphabet)
{
    // A length of zero gives an empty string, not a fixed minimum.
    EXPECT_EQ(RandomAlnum(0), "");
    // With 3000 draws from 62 symbols, a missing class is vanishingly unlikely. For example, no
    // digit at all has probability (52/62)^3000. So the three flags test the alphabet, not luck.
    const std::string s = RandomAlnum(3000);
    ASSERT_EQ(s.size(), 3000u);
    bool digit = false, upper = false, lower = false;
    for (char c : s) {
        // The cast to unsigned char matters because passing a negative char to the ctype functions
        // is undefined behaviour.
        ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
        digit |= std::isdigit(static_cast<unsigned char>(c)) != 0;
        upper |= std::isupper(static_cast<unsigned char>(c)) != 0;
        lower |= std::islower(static_cast<unsigned char>(c)) != 0;
    }
    EXPECT_TRUE(digit && upper && lower);
    // Two independent 16-character draws are compared; equality would mean the generator repeats
    // its output.
    EXPECT_NE(RandomAlnum(16), RandomAlnum(16));
}

TEST(Encoding, Utf8AndLocalText)
{
    EXPECT_EQ(Utf8ToLocalText("中文abc"), "\xD6\xD0\xCE\xC4" "abc");
    // The input is 5 bytes with a zero at index 2. The conversion stops at that zero, so "cd" is
    // lost.
    EXPECT_EQ(Utf8ToLocalText(std::string("ab\0cd", 5)), "ab") << "the text ends at the first zero byte";
    EXPECT_EQ(Utf8ToLocalText("\xF0\x9F\x98\x80"), "\x94\x39\xFC\x36") << "a character GBK lacks, in four bytes";
    // A byte that cannot start a valid UTF-8 sequence comes out as '?', while the text before it
    // is kept.
    EXPECT_EQ(Utf8ToLocalText("a\xFF"), "a?") << "invalid UTF-8";
    EXPECT_EQ(Utf8ToLocalText(""), "");
    EXPECT_EQ(LocalTextToUtf8("\xD6\xD0\xCE\xC4"), "中文");
    // A round trip through the local code page returns the original UTF-8 for text GBK can hold.
    EXPECT_EQ(LocalTextToUtf8(Utf8ToLocalText("点歌 test")), "点歌 test");
    // The 12-byte input has a zero after the JSON. responseText cuts at that zero and keeps the
    // valid UTF-8 as it is instead of converting it.
    EXPECT_EQ(responseText(std::string("{\"a\":1}\0junk", 12)), "{\"a\":1}");
    EXPECT_EQ(responseText("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80") << "kept as UTF-8, nothing lost";
}

TEST(Encoding, Utf16BytesToText)
{
    // The input is little-endian: the low byte comes first in each two-byte unit, as the 0x41 0x00
    // to 'A' pair shows.
    EXPECT_EQ(Utf16BytesToText(std::string("\x2D\x4E\x41\x00", 4)), "中A");
    // The high and low surrogate units combine into one code point, written as four UTF-8 bytes.
    EXPECT_EQ(Utf16BytesToText(std::string("\x3D\xD8\x00\xDE", 4)), "\xF0\x9F\x98\x80");
    // A high surrogate followed by a non-surrogate unit becomes U+FFFD, and the following unit is
    // still decoded.
    EXPECT_EQ(Utf16BytesToText(std::string("\x00\xD8\x41\x00", 4)), "\xEF\xBF\xBD" "A") << "unpaired surrogate";
    // A trailing odd byte cannot form a unit, so it is dropped without a replacement character.
    EXPECT_EQ(Utf16BytesToText(std::string("\x41\x00\x42", 3)), "A") << "odd last byte dropped";
    EXPECT_EQ(Utf16BytesToText(""), "");
}

TEST(UnescapeUnicode, Cases)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"unicode escape", R"(\u4e2d)", "中"},
        {"several", R"(\u5468\u6770 - \u7a3b\u9999)", "周杰 - 稻香"},
        {"surrogate pair", R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
        {"CR LF kept", "a\r\nb", "a\r\nb"},
        {"escaped slash", R"(http:\/\/x\/y)", "http://x/y"},
        {"apostrophe unchanged", "it's", "it's"},
        {"right single quote becomes apostrophe", "it\xE2\x80\x99s", "it's"},
        {"escaped apostrophe", R"(it\'s)", "it's"},
        {"percent u", "%u4E2D%41", "中A"},
        {"percent hex is a code unit", "%E4", "\xC3\xA4"},
        {"lone percent", "100% sure", "100% sure"},
        {"short percent u", "%u12", "%u12"},
        {"string escapes", R"(a\nb\tc\"d\\e)", "a\nb\tc\"d\\e"},
        {"hex escape", R"(\x41\x4a)", "AJ"},
        {"octal escape", R"(\101\0)", std::string("A\0", 2)},
        {"doubled backslash before u", R"(\\u0041)", "A"},
        {"leading CR removes every CR", "\rab\rc", "abc"},
        {"trailing backslash kept", "abc\\", "abc\\"},
        {"bad hex escape kept", R"(\xZZ)", "\\xZZ"},
        {"UTF-8 passes through", "中文 ok", "中文 ok"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnescapeUnicode(c.in), c.out) << c.name;
}

TEST(DecodeJsonText, Cases)
{
    const struct {
        const char* name;
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"no escape", "晴天 abc", "晴天 abc"},
        {"quotes", R"(Say \"Hello\", World)", R"(Say "Hello", World)"},
        {"backslash", R"(反斜杠\\测试)", R"(反斜杠\测试)"},
        {"slash and controls", R"(a\/b\tc\nd\re\bf\fg)", "a/b\tc\nd\re\bf\fg"},
        {"\\u of a BMP character", R"(\u4e2d\u6587 \u00E9)", "中文 é"},
        {"surrogate pair", R"(\ud83d\ude00!)", "😀!"},
        {"pair beyond GBK", R"(\uD840\uDC00)", "𠀀"},
        {"high surrogate alone", R"(a\ud83dz)", "a\xEF\xBF\xBDz"},
        {"high surrogate then a BMP escape", R"(\ud83d\u0041)", "\xEF\xBF\xBD" "A"},
        {"low surrogate alone", R"(\ude00)", "\xEF\xBF\xBD"},
        {"escaped backslash before u", R"(\\u0041)", R"(\u0041)"},
        {"short \\u kept", R"(x\u12)", R"(x\u12)"},
        {"bad hex kept", R"(\uZZZZ)", R"(\uZZZZ)"},
        {"zero kept written", R"(a\u0000b)", R"(a\u0000b)"},
        {"unknown escape kept", R"(\q)", R"(\q)"},
        {"trailing backslash kept", "a\\", "a\\"},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeJsonText(c.in), c.out) << c.name;
}

// The one appendUtf8 of the programs and the catalogue: the longest form at
// each boundary, and what no UTF-8 may hold becomes U+FFFD.
TEST(Encoding, AppendUtf8)
{
    // The rows sit on each length boundary: 0x7F/0x80 goes from one to two bytes, 0x7FF/0x800 from
    // two to three, and 0xFFFF/0x10000 from three to four. 0x10FFFF is the last valid code point.
    // Surrogates and 0x110000 become EF BF BD.
    const struct {
        char32_t cp;
        std::string expected;
    } cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x4E2D, "中"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        // The output starts as "x" to show that appendUtf8 appends and does not overwrite.
        std::string out = "x";
        appendUtf8(out, c.cp);
        EXPECT_EQ(out, "x" + c.expected) << std::hex << static_cast<unsigned>(c.cp);
    }
}
