// The full-text index: substring search over title, artists and album, and
// queries that must find nothing instead of failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "bigram_tokenizer.h"
#include "catalog_db.h"
#include "catalog_support.h"
#include "index_support.h"

using namespace lirune::catalog;
using lirune::test::makeTrack;
using lirune::test::TempDir;

namespace {

class IndexTest : public lirune::test::SmallIndex {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(fill({
            makeTrack("a.mp3", "晴天娃娃", {"林小雨"}, "雨季"),
            makeTrack("b.mp3", "夜空中最亮的星星", {"林小雨", "陈大山"}, "雨季"),
            makeTrack("c.mp3", "Hello World", {"The Lanterns"}, "Harbor Lights"),
            makeTrack("d.mp3", "Don't Stop", {"Mia Chen"}, "Night Songs"),
            makeTrack("e.mp3", "ＡＢＣ全角", {"测试歌手"}, "特殊字符"),
            makeTrack("f.mp3", "桜の道", {"山田花子"}, "春の歌"),
            makeTrack("g.mp3", "Jay周杰伦的歌", {"周杰伦"}, ""),
        }));
    }
};

TEST_F(IndexTest, FindsChineseSubstringsAndWordStarts)
{
    struct Case {
        const char* keywords;
        std::set<std::string> titles;
    };
    const std::vector<Case> cases = {
        {"晴天", {"晴天娃娃"}},
        {"天娃", {"晴天娃娃"}}, // inside the title
        {"娃娃", {"晴天娃娃"}}, // at its end
        {"最亮的星", {"夜空中最亮的星星"}},
        {"星星", {"夜空中最亮的星星"}},
        {"晴", {"晴天娃娃"}},                         // one character
        {"娃", {"晴天娃娃"}},                         // one character, only at the end of a pair
        {"林小雨", {"晴天娃娃", "夜空中最亮的星星"}}, // artist
        {"陈大山", {"夜空中最亮的星星"}},             // second artist
        {"雨季", {"晴天娃娃", "夜空中最亮的星星"}},   // album
        {"小雨 星星", {"夜空中最亮的星星"}},          // every term must occur
        {"hello", {"Hello World"}},
        {"HELLO", {"Hello World"}},
        {"hel", {"Hello World"}},   // a word matches by its start
        {"ell", {}},                // not from its middle
        {"jay", {"Jay周杰伦的歌"}}, // a word glued to Chinese text
        {"杰伦", {"Jay周杰伦的歌"}},
        {"world hello", {"Hello World"}},
        {"lantern", {"Hello World"}},
        {"don't", {"Don't Stop"}},
        {"abc", {"ＡＢＣ全角"}}, // full-width letters fold
        {"全角", {"ＡＢＣ全角"}},
        {"桜の", {"桜の道"}},
        {"晴天 hello", {}},
        {"雪", {}},
        {"", {}},
        {"   ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titlesFor(c.keywords), c.titles) << "keywords: " << c.keywords;
}

TEST_F(IndexTest, QuerySyntaxInKeywordsFindsNothingAndBreaksNothing)
{
    const std::vector<std::string> hostile = {
        "\"", "\"\"\"",     "晴天\" OR \"hello",      "' OR 1=1 --",          "'; DROP TABLE tracks; --",
        "*",  "晴*",        "NEAR(晴天 娃娃)",        "title:晴天",           "^晴天",
        "(",  "AND OR NOT", "{title artists}: hello", std::string(5000, 'x'), std::string("\xFF\xFE\x80", 3),
    };
    for (const auto& q : hostile) {
        auto found = titlesFor(q);
        // Terms are plain text: "晴*" means the character 晴, a quote or a
        // column filter is a separator, never syntax.
        if (q == "晴*" || q == "^晴天" || q == "title:晴天")
            EXPECT_TRUE(found.empty() || found == std::set<std::string>{"晴天娃娃"}) << q;
        else
            EXPECT_TRUE(found.empty()) << q;
    }
    EXPECT_EQ(titlesFor("晴天"), std::set<std::string>{"晴天娃娃"}); // the table is still there
}

TEST_F(IndexTest, PagesDoNotOverlapAndCoverTheWholeResult)
{
    db->beginWrite();
    for (int i = 0; i < 25; ++i)
        db->saveTrack(makeTrack("page" + std::to_string(i) + ".mp3", "星光 " + std::to_string(i), {"歌手"}, ""));
    db->commitWrite();
    SearchQuery expr = searchQuery("星光");
    auto all = db->search(expr, 100, 0);
    ASSERT_EQ(all.size(), 25u);
    std::vector<int64_t> paged;
    for (int offset = 0; offset < 30; offset += 10) {
        auto page = db->search(expr, 10, offset);
        paged.insert(paged.end(), page.begin(), page.end());
    }
    EXPECT_EQ(paged, all);
}

TEST_F(IndexTest, SavingAnExistingPathKeepsItsIdAndReindexes)
{
    int64_t id = ids["晴天娃娃"];
    db->beginWrite();
    EXPECT_EQ(db->saveTrack(makeTrack("a.mp3", "阴天", {"林小雨"}, "雨季")), id);
    db->commitWrite();
    EXPECT_TRUE(titlesFor("晴天").empty());
    EXPECT_EQ(db->search(searchQuery("阴天"), 10, 0), std::vector<int64_t>{id});
    db->beginWrite();
    db->removeTrack("a.mp3");
    db->commitWrite();
    EXPECT_TRUE(db->search(searchQuery("阴天"), 10, 0).empty());
    db->beginWrite();
    EXPECT_GT(db->saveTrack(makeTrack("a.mp3", "阴天", {"林小雨"}, "雨季")), id); // ids are never reused
    db->commitWrite();
}

TEST(SearchTerms, SplitAtSpacesAndPunctuationAndFold)
{
    EXPECT_EQ(searchTerms("Hello,  World！晴天、娃娃"), (std::vector<std::string>{"hello", "world", "晴天", "娃娃"}));
    EXPECT_EQ(matchExpression("晴 天娃 Hel"), "\"晴\" AND \"天娃\" AND (\"hel\" OR \"hel\" *)");
    EXPECT_EQ(searchTerms("Jay周杰伦"), (std::vector<std::string>{"jay", "周杰伦"}));
    EXPECT_EQ(matchExpression(" ,.;"), "");
}

} // namespace
