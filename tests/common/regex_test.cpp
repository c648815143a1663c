// RegexMatcher: the JavaScript dialect, its three switches, match access and
// big or hostile input.
#include <gtest/gtest.h>

#include "regex_matcher.h"

using namespace lirune;

TEST(RegexMatcher, QuotedValuesWithPlaceholder)
{
    const std::string page = R"(<img DATA-BACKUP="http://a/1.gif" x><img data-backup="http://a/2.gif">)"
                             "\n<img data-backup=\"\">";
    RegexMatcher m;
    EXPECT_EQ(m.Pattern(), "");
    // The third argument false makes the search ignore case, so DATA-BACKUP also matches;
    // Pattern() afterwards shows the placeholder replaced by a double quote.
    ASSERT_TRUE(m.Search("data-backup=#引号(.*?)#引号", page, false, false, true, true));
    EXPECT_EQ(m.Pattern(), "data-backup=\"(.*?)\"");
    // The empty value at the end still counts as the third match.
    ASSERT_EQ(m.MatchCount(), 3);
    // Match and group indices both start at 1.
    EXPECT_EQ(m.SubMatchText(1, 1), "http://a/1.gif");
    EXPECT_EQ(m.SubMatchText(2, 1), "http://a/2.gif");
    EXPECT_EQ(m.SubMatchText(3, 1), "");
    EXPECT_EQ(m.SubMatchCount(), 1);
    long long pos = 0;
    EXPECT_EQ(m.MatchText(2, &pos), R"(data-backup="http://a/2.gif")");
    // The position is a byte offset into the subject.
    EXPECT_EQ(pos, static_cast<long long>(page.find("data-backup")));
    EXPECT_EQ(m.SubMatchText(2, 1, &pos), "http://a/2.gif");
    EXPECT_EQ(pos, static_cast<long long>(page.find("http://a/2")));
}

TEST(RegexMatcher, OutOfRangeAndInvalid)
{
    RegexMatcher m;
    ASSERT_TRUE(m.Search("(a)", "xa"));
    long long pos = 0;
    // Index 0 lies outside the 1-based range: the text is empty and the position is -1.
    EXPECT_EQ(m.MatchText(0, &pos), "");
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(m.MatchText(2), "");
    EXPECT_EQ(m.SubMatchText(1, 2, &pos), "");
    EXPECT_EQ(pos, -1);

    // A pattern that fails to compile clears both counts and sets ErrorText; a plain failure to
    // match, as in the next check, leaves ErrorText empty.
    EXPECT_FALSE(m.Search("(unclosed", "text"));
    EXPECT_EQ(m.MatchCount(), 0);
    EXPECT_EQ(m.SubMatchCount(), 0);
    EXPECT_FALSE(m.ErrorText().empty());
    EXPECT_FALSE(m.Search("zzz", "text"));
    EXPECT_TRUE(m.ErrorText().empty());
    EXPECT_FALSE(m.Search("a\xFF", "a")) << "a pattern that is not UTF-8 does not compile";

    // Bytes that are not UTF-8 in a page match nothing but do not stop the search.
    ASSERT_TRUE(m.Search("abc", "\xFF\xFE" "abc\x80" "abc"));
    EXPECT_EQ(m.MatchCount(), 2);
    EXPECT_EQ(m.MatchText(2, &pos), "abc");
    EXPECT_EQ(pos, 6);
}

TEST(RegexMatcher, Switches)
{
    struct Case {
        const char* name;
        std::string pattern;
        std::string subject;
        bool caseSensitive;
        bool multiline;
        bool global;
        int matches;
    };
    // The flags are, in order, case-sensitive, multiline and global.
    const Case cases[] = {
        {"global finds all", "a", "aXaXa", false, true, true, 3},
        {"not global finds the first", "a", "aXaXa", false, true, false, 1},
        {"case-insensitive by default", "abc", "ABC abc", false, true, true, 2},
        {"case-sensitive", "abc", "ABC abc", true, true, true, 1},
        {"multiline ^", "^b", "a\nb\r\nb", false, true, true, 2},
        {"single-line ^", "^b", "a\nb", false, false, true, 0},
        {"multiline $", "a$", "a\na", false, true, true, 2},
        {"single-line $ only at the very end", "a$", "a\n", false, false, true, 0},
        {"dot stops at line breaks", "a.b", "a\nb a\rb axb", false, false, true, 1},
        {"empty matches move one character on", "x*", "ab", false, true, true, 3},
        {"empty matches over UTF-8", "x*", "中", false, true, true, 2},
    };
    for (const Case& c : cases) {
        RegexMatcher m;
        // Each case uses a new matcher, so no state carries over from the one before.
        m.Search(c.pattern, c.subject, c.caseSensitive, c.multiline, c.global);
        EXPECT_EQ(m.MatchCount(), c.matches) << c.name;
    }
}

TEST(RegexMatcher, JavaScriptDialect)
{
    struct Case {
        const char* name;
        std::string pattern;
        std::string subject;
        std::string firstMatch;
    };
    const Case cases[] = {
        {"lazy quantifier", "<.*?>", "<a><b>", "<a>"},
        {"greedy quantifier", "<.*>", "<a><b>", "<a><b>"},
        {"\\u escape", "\\u4e2d+", "x中中y", "中中"},
        {"\\x escape", "\\x41", "zA", "A"},
        {"lookahead", "\\d+(?=px)", "12em 34px", "34"},
        {"negative lookahead", "\\b\\d+\\b(?!px)", "34px 56", "56"},
        {"back-reference", "(['\"]).*?\\1", "x='a\"b'", "'a\"b'"},
        {"unset back-reference matches empty", "(a)?b\\1", "b", "b"},
        {"[^] matches anything", "a[^]b", "a\nb", "a\nb"},
        {"named group", "(?<year>\\d{4})", "in 2024", "2024"},
        {"\\w is ASCII", "\\w+", "中文abc", "abc"},
        {"non-capturing group", "(?:ab)+", "xababy", "abab"},
        {"literal brace", "a{x", "a{x", "a{x"},
    };
    for (const Case& c : cases) {
        RegexMatcher m;
        // The third argument true makes these searches case-sensitive; ErrorText is printed if a
        // pattern fails to compile.
        EXPECT_TRUE(m.Search(c.pattern, c.subject, true)) << c.name << ": " << m.ErrorText();
        EXPECT_EQ(m.MatchText(1), c.firstMatch) << c.name;
    }
}

TEST(RegexMatcher, SubMatchesAndTheirPositions)
{
    RegexMatcher m;
    // The third group sits in the alternative that does not match, so it takes no part.
    ASSERT_TRUE(m.Search("(a)b(a)|(z)", "xaba"));
    EXPECT_EQ(m.SubMatchCount(), 3);
    long long pos = 0;
    EXPECT_EQ(m.SubMatchText(1, 2, &pos), "a");
    EXPECT_EQ(pos, 3) << "the group's own position, not the first equal text";
    EXPECT_EQ(m.SubMatchText(1, 3, &pos), "");
    EXPECT_EQ(pos, -1) << "a group that took no part";
}

TEST(RegexMatcher, Replace)
{
    RegexMatcher m;
    ASSERT_TRUE(m.Search("(\\w+)@(?<host>\\w+)", "a@b, c@d"));
    // Replace uses $ tokens in the JavaScript style on every match and keeps the text between
    // matches.
    EXPECT_EQ(m.Replace("$2:$1"), "b:a, d:c");
    EXPECT_EQ(m.Replace("[$&]"), "[a@b], [c@d]");
    EXPECT_EQ(m.Replace("$$"), "$, $");
    EXPECT_EQ(m.Replace("$<host>"), "b, d");
    EXPECT_EQ(m.Replace("$9$"), "$9$, $9$") << "a missing group stays literal";
    // When the search is not global only the first match is replaced; $` and $' stand for the text
    // before and after it.
    ASSERT_TRUE(m.Search("b", "abc", false, true, false));
    EXPECT_EQ(m.Replace("[$`|$']"), "a[a|c]c");
    RegexMatcher none;
    // A matcher that has never searched gives an empty string.
    EXPECT_EQ(none.Replace("x"), "");
}

TEST(RegexMatcher, CopiesAreIndependent)
{
    RegexMatcher a;
    ASSERT_TRUE(a.Search("\\d", "1 2"));
    // After the copy, a new search on b must leave a's matches and pattern as they were.
    RegexMatcher b = a;
    EXPECT_EQ(b.MatchCount(), 2);
    ASSERT_TRUE(b.Search("x", "x"));
    EXPECT_EQ(a.MatchCount(), 2);
    EXPECT_EQ(a.MatchText(2), "2");
    EXPECT_EQ(b.Pattern(), "x");
}

TEST(RegexMatcher, MegabytePagesNeitherCrashNorHang)
{
    // A page of one long line with many values.
    std::string page;
    int values = 0;
    // The loop stops once the page reaches 1 MiB; values counts the entries written.
    while (page.size() < (1u << 20)) {
        page += "<div class=\"face\"><img data-backup=\"http://img/" + std::to_string(values++) + ".gif\" alt=\"\"></div>";
    }
    RegexMatcher m;
    ASSERT_TRUE(m.Search("data-backup=#引号(.*?)#引号", page, false, false, true, true));
    EXPECT_EQ(m.MatchCount(), values);
    // The last match must hold the last value, so nothing was dropped on the way.
    EXPECT_EQ(m.SubMatchText(values, 1), "http://img/" + std::to_string(values - 1) + ".gif");

    // Each iteration of a repeated group leaves a backtracking point: deep,
    // but must still match rather than overflow a stack.
    const std::string ab = std::string(1u << 20, 'a') + "c";
    EXPECT_TRUE(m.Search("(a|b)*c", ab));
    // The match must cover the whole subject, every 'a' and the final 'c'.
    EXPECT_EQ(m.MatchText(1).size(), ab.size());

    // Catastrophic backtracking ends at the match limit instead of running
    // for ever; the result is simply no match.
    const std::string as = std::string(1u << 20, 'a') + "!";
    // A case-sensitive, single-line search whose $ cannot match because of the final '!'.
    EXPECT_FALSE(m.Search("^(a|aa)+$", as, true, false));
    // 5000 x's with no y force many ways to split the run before the search can fail.
    EXPECT_FALSE(m.Search("(x+x+)+y", std::string(5000, 'x')));
}
