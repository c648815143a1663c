// Search the way people type Chinese: full pinyin, its start, initials,
// either script; the ranking of what is found; the upgrade of an index made
// before the pinyin forms existed.
#include <gtest/gtest.h>

#include <set>

#include <sqlite3.h>

#include "bigram_tokenizer.h"
#include "catalog_db.h"
#include "catalog_support.h"
#include "han_text.h"
#include "index_support.h"

using namespace lirune::catalog;
using lirune::test::makeTrack;
using lirune::test::TempDir;

namespace {

std::set<std::string> words(const std::string& s)
{
    std::set<std::string> out;
    for (size_t start = 0; start < s.size();) {
        size_t end = s.find(' ', start);
        if (end == std::string::npos)
            end = s.size();
        if (end > start)
            out.insert(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

TEST(PinyinForms, SyllablesJoinedAndInitialsCharacterByCharacter)
{
    struct Case {
        const char* name;
        std::set<std::string> mustHave;
    };
    const std::vector<Case> cases = {
        {"晴天娃娃", {"qingtianwawa", "qtww"}},
        // ICU reads 空中 as one word; initials still come one per character.
        {"夜空中最亮的星星", {"yekongzhongzuiliangdexingxing", "ykzzldxx"}},
        {"夜麯集", {"yequji", "yqj"}},                      // traditional characters
        {"長城", {"changcheng", "zhangcheng", "cc", "zc"}}, // a polyphonic character
        {"绿光", {"luguang", "lvguang", "lg"}},             // ü typed as u or v
        {"Jay周杰伦的歌", {"jayzhoujielundege", "zhoujielundege", "jzjldg", "zjldg"}},
        {"晴天 (Live)", {"qingtianlive", "qtl"}}, // a Latin word after the name counts once
        {"爱", {"ai"}},
        {"été 晴天", {"étéqingtian", "éqt", "qingtian", "qt"}}, // initials stay whole characters
    };
    for (const auto& c : cases) {
        auto forms = words(pinyinForms(c.name));
        for (const auto& f : c.mustHave)
            EXPECT_TRUE(forms.count(f)) << c.name << " lacks " << f << " in: " << pinyinForms(c.name);
    }
    EXPECT_EQ(words(pinyinForms("晴天娃娃")), (std::set<std::string>{"qingtianwawa", "qtww"}));
    for (const char* none : {"Hello World", "桜の道", "사랑", "", "2002", "!!!"})
        EXPECT_EQ(pinyinForms(none), "") << none;
}

TEST(PinyinForms, FoldingMakesTraditionalSimplified)
{
    EXPECT_EQ(simplifiedChar(U'麯'), U'曲');
    EXPECT_EQ(simplifiedChar(U'無'), U'无');
    EXPECT_EQ(simplifiedChar(U'无'), U'无');
    EXPECT_EQ(simplifiedChar(U'a'), U'a');
    EXPECT_EQ(searchTerms("夜麯集 無題"), (std::vector<std::string>{"夜曲集", "无题"}));
}

class PinyinSearchTest : public lirune::test::SmallIndex {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(fill({
            makeTrack("a.mp3", "晴天娃娃", {"林小雨"}, "雨季"),
            makeTrack("b.mp3", "夜空中最亮的星星", {"林小雨", "陈大山"}, "雨季"),
            makeTrack("c.mp3", "童年", {"老歌手"}, "怀旧金曲"),
            makeTrack("d.mp3", "红豆冰", {"陈大山"}, "粤语老歌"),
            makeTrack("e.mp3", "月光小夜曲", {"周傑倫"}, "夜麯集"), // traditional artist and album
            makeTrack("f.mp3", "无题", {"测试歌手"}, ""),
            makeTrack("g.mp3", "長城", {"老歌手"}, ""),
            makeTrack("h.mp3", "重来", {"老歌手"}, ""),
            makeTrack("i.mp3", "桜の道", {"山田花子"}, "春の歌"),
            makeTrack("j.mp3", "Hello World", {"The Lanterns"}, "Harbor Lights"),
            makeTrack("k.mp3", "绿光", {"测试歌手"}, ""),
        }));
    }
};

TEST_F(PinyinSearchTest, FindsNamesByPinyinInitialsAndEitherScript)
{
    const std::set<std::string> linXiaoyu = {"晴天娃娃", "夜空中最亮的星星"};
    struct Case {
        const char* keywords;
        std::set<std::string> titles;
    };
    const std::vector<Case> cases = {
        {"qingtianwawa", {"晴天娃娃"}}, // full pinyin
        {"qingt", {"晴天娃娃"}},        // its start
        {"qtww", {"晴天娃娃"}},         // initials
        {"qtw", {"晴天娃娃"}},          // the start of the initials
        {"QingTian", {"晴天娃娃"}},     // mixed case
        {"ＱＴＷＷ", {"晴天娃娃"}},     // full-width letters
        {"ykzzldxx", {"夜空中最亮的星星"}},
        {"yekongzhong", {"夜空中最亮的星星"}},
        {"tongnian", {"童年"}},
        {"tn", {"童年"}},
        {"hongdoubing", {"红豆冰"}},
        {"hdb", {"红豆冰"}},
        {"linxiaoyu", linXiaoyu}, // artist
        {"lxy", linXiaoyu},
        {"chendashan", {"夜空中最亮的星星", "红豆冰"}}, // the second artist of a song
        {"yuji", linXiaoyu},                            // album
        {"zhoujielun", {"月光小夜曲"}},                 // an artist in traditional characters
        {"yequji", {"月光小夜曲"}},
        {"夜曲集", {"月光小夜曲"}}, // a simplified keyword finds traditional names
        {"周杰伦", {"月光小夜曲"}},
        {"無題", {"无题"}}, // a traditional keyword finds simplified names
        {"夜麯", {"月光小夜曲"}},
        {"changcheng", {"長城"}}, // polyphonic: the reading of names and the one ICU gives
        {"zhangcheng", {"長城"}},
        {"chonglai", {"重来"}},
        {"zhonglai", {"重来"}},
        {"lvguang", {"绿光"}}, // ü typed as v
        {"luguang", {"绿光"}},
        {"qingtian linxiaoyu", {"晴天娃娃"}}, // one keyword per field
        {"晴天 lxy", {"晴天娃娃"}},
        {"hello", {"Hello World"}}, // Latin names as before
        {"桜の", {"桜の道"}},
        // Never across fields: title initials followed by the artist's.
        {"qtwwl", {}},
        {"qtwwlxy", {}},
        {"qingtianwawalin", {}},
        {"yuanzhong", {}}, // not from the middle of a name
        {"tww", {}},       // initials start with the name, too
        {"yingdao", {}},   // Japanese names have no pinyin
        {"hw", {}},        // Latin names have no initials
        {"qingtianx", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(titlesFor(c.keywords), c.titles) << "keywords: " << c.keywords;
}

TEST_F(PinyinSearchTest, RanksExactTitleThenPrefixTitleArtistAlbumThenPinyin)
{
    db->beginWrite();
    std::vector<std::pair<std::string, int64_t>> saved;
    // Saved worst first, so that the order of ids says nothing.
    for (auto& t : std::vector<Track>{
             makeTrack("r1.mp3", "红日", {"歌手甲"}, "安河桥"),         // album pinyin: anheqiao
             makeTrack("r2.mp3", "白云", {"安心"}, ""),                 // artist pinyin: anxin
             makeTrack("r3.mp3", "安静", {"歌手乙"}, ""),               // title pinyin: anjing
             makeTrack("r4.mp3", "Red", {"歌手丙"}, "Andes"),           // album
             makeTrack("r5.mp3", "Blue", {"Anna"}, ""),                 // artist
             makeTrack("r6.mp3", "Lost Angel", {"歌手丁"}, ""),         // title, not at its start
             makeTrack("r7.mp3", "Another Lost Angel", {"歌手戊"}, ""), // title, from its start
             makeTrack("r8.mp3", "Lost Angels", {"歌手己"}, ""),        // title, same rank as r6
             makeTrack("r9.mp3", "Angel", {"歌手庚"}, ""),              // exact
         })
        saved.emplace_back(t.title, db->saveTrack(t));
    db->commitWrite();
    auto id = [&](const std::string& title) {
        for (const auto& [t, i] : saved)
            if (t == title)
                return i;
        return int64_t{0};
    };
    // "angel" is a whole word of every name with it: an exact title first.
    EXPECT_EQ(db->search(searchQuery("Angel"), 10, 0),
              (std::vector<int64_t>{id("Angel"), id("Lost Angel"), id("Another Lost Angel"), id("Lost Angels")}));
    EXPECT_EQ(db->search(searchQuery("an"), 10, 0),
              (std::vector<int64_t>{id("Another Lost Angel"), id("Angel"), id("Lost Angel"), id("Lost Angels"),
                                    id("Blue"), id("Red"), id("安静"), id("白云"), id("红日")}));

    db->beginWrite();
    std::vector<int64_t> chinese;
    for (auto& t : std::vector<Track>{
             makeTrack("s1.mp3", "下雨天", {"歌手"}, "晴天集"), // album
             makeTrack("s2.mp3", "阴天", {"晴天乐队"}, ""),     // artist
             makeTrack("s3.mp3", "雨后晴天", {"歌手"}, ""),     // in the title
             makeTrack("s4.mp3", "晴天的歌", {"歌手"}, ""),     // the start of the title
             makeTrack("s5.mp3", "晴天", {"歌手"}, ""),         // exact
         })
        chinese.push_back(db->saveTrack(t));
    db->commitWrite();
    // 晴天娃娃 starts with the keyword too, and has the lower id.
    EXPECT_EQ(db->search(searchQuery("晴天"), 10, 0),
              (std::vector<int64_t>{chinese[4], ids["晴天娃娃"], chinese[3], chinese[2], chinese[1], chinese[0]}));
}

TEST_F(PinyinSearchTest, NamesWithTheKeywordAreRankedHoweverManyPinyinMatchesComeFirst)
{
    // More names whose pinyin starts with "an" than a search ranks, all with
    // lower ids than the one title that is the keyword itself.
    db->beginWrite();
    for (int i = 0; i < 2500; ++i)
        db->saveTrack(makeTrack("many/" + std::to_string(i) + ".mp3", "安静 " + std::to_string(i), {"歌手"}, ""));
    int64_t exact = db->saveTrack(makeTrack("an.mp3", "An", {"Someone"}, ""));
    db->commitWrite();
    auto found = db->search(searchQuery("an"), 5, 0);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(), exact);
    EXPECT_EQ(found.size(), 5u);
}

TEST_F(PinyinSearchTest, AnExactTitleComesFirstHoweverManyNamesHoldTheKeyword)
{
    // More titles holding the keyword than a search ranks, all with lower
    // ids than the one title that is the keyword itself.
    db->beginWrite();
    for (int i = 0; i < 2500; ++i)
        db->saveTrack(makeTrack("many/" + std::to_string(i) + ".mp3", "我的爱 " + std::to_string(i), {"歌手"}, ""));
    int64_t exact = db->saveTrack(makeTrack("ai.mp3", "爱", {"某人"}, ""));
    int64_t love = db->saveTrack(makeTrack("love.mp3", "Love", {"Someone"}, ""));
    for (int i = 0; i < 2500; ++i)
        db->saveTrack(makeTrack("more/" + std::to_string(i) + ".mp3", "My Love " + std::to_string(i), {"Singer"}, ""));
    int64_t loveLast = db->saveTrack(makeTrack("love2.mp3", "Love Song", {"Someone"}, ""));
    db->commitWrite();
    auto found = db->search(searchQuery("爱"), 5, 0);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(), exact);
    found = db->search(searchQuery("愛"), 5, 0); // the other script
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front(), exact);
    found = db->search(searchQuery("love"), 5, 0);
    ASSERT_GE(found.size(), 2u);
    EXPECT_EQ(found[0], love);
    EXPECT_EQ(found[1], loveLast); // a title that starts with the keyword
}

// The layout of an index written before the pinyin forms existed.
constexpr const char* kPreviousLayout = R"SQL(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO meta VALUES ('schema', '2');
CREATE TABLE tracks(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL UNIQUE,
  size INTEGER NOT NULL, mtime INTEGER NOT NULL, side_sig TEXT NOT NULL,
  title TEXT NOT NULL, artists TEXT NOT NULL, album TEXT NOT NULL, album_artist TEXT NOT NULL,
  genre TEXT NOT NULL, year INTEGER NOT NULL, track_no INTEGER NOT NULL, duration_ms INTEGER NOT NULL,
  bitrate INTEGER NOT NULL, language TEXT NOT NULL, cover INTEGER NOT NULL, cover_path TEXT NOT NULL,
  lyrics TEXT NOT NULL, added INTEGER NOT NULL);
CREATE VIRTUAL TABLE tracks_fts USING fts5(title, artists, album,
  content='tracks', content_rowid='id', tokenize='lirune_bigram');
CREATE TRIGGER tracks_ai AFTER INSERT ON tracks BEGIN
  INSERT INTO tracks_fts(rowid, title, artists, album) VALUES (new.id, new.title, new.artists, new.album);
END;
CREATE TABLE skipped(path TEXT PRIMARY KEY, size INTEGER NOT NULL, mtime INTEGER NOT NULL, reason TEXT NOT NULL);
CREATE TABLE playlists(id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT NOT NULL UNIQUE);
INSERT INTO playlists(id, key) VALUES (41, 'artist:林小雨');
INSERT INTO tracks VALUES (7, 'a.mp3', 1, 2, '', '晴天娃娃', '林小雨', '雨季', '林小雨', '流行', 2003, 1, 1000,
  320, 'zh', 0, '', '', 100);
INSERT INTO tracks VALUES (9, 'b.mp3', 1, 2, '', 'Hello', 'Mia', '', '', '', 0, 0, 1000, 320, 'en', 0, '', '', 100);
)SQL";

// Writes an index of an older layout, as that version left it.
void writeLayout(const std::string& path, const std::string& sql)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    ASSERT_TRUE(registerBigramTokenizer(raw));
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
    sqlite3_free(msg);
    sqlite3_close(raw);
}

TEST(PinyinUpgrade, AnIndexOfThePreviousLayoutIsRebuiltOnceKeepingIds)
{
    TempDir dir;
    const std::string path = (dir.path() / "index.sqlite").string();
    ASSERT_NO_FATAL_FAILURE(writeLayout(path, kPreviousLayout));
    std::vector<std::string> log;
    auto logTo = [&](const std::string& line) { log.push_back(line); };
    std::string error;
    {
        auto db = CatalogDb::open(path, error, logTo);
        ASSERT_TRUE(db) << error;
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log.front().find("2 首歌曲"), std::string::npos) << log.front();
        EXPECT_EQ(db->search(searchQuery("qtww"), 10, 0), std::vector<int64_t>{7});
        EXPECT_EQ(db->search(searchQuery("晴天"), 10, 0), std::vector<int64_t>{7});
        EXPECT_EQ(db->search(searchQuery("hello"), 10, 0), std::vector<int64_t>{9});
        EXPECT_EQ(db->playlistId("artist:林小雨"), 41);
        // Later writes keep the index up to date through the new triggers.
        db->beginWrite();
        int64_t id = db->saveTrack(makeTrack("c.mp3", "童年", {"老歌手"}, ""));
        db->removeTrack("b.mp3");
        db->commitWrite();
        EXPECT_EQ(db->search(searchQuery("tongnian"), 10, 0), std::vector<int64_t>{id});
        EXPECT_TRUE(db->search(searchQuery("hello"), 10, 0).empty());
    }
    log.clear();
    {
        auto db = CatalogDb::open(path, error, logTo);
        ASSERT_TRUE(db) << error;
        EXPECT_TRUE(log.empty()) << log.front(); // once only
        EXPECT_EQ(db->search(searchQuery("qtww"), 10, 0), std::vector<int64_t>{7});
    }
    // Other transforms (a new ICU) would give other forms: rebuilt again.
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(raw, "UPDATE meta SET value='0' WHERE key='han_text'", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(raw);
    }
    {
        auto db = CatalogDb::open(path, error, logTo);
        ASSERT_TRUE(db) << error;
        EXPECT_FALSE(log.empty());
        EXPECT_EQ(db->search(searchQuery("qtww"), 10, 0), std::vector<int64_t>{7});
    }
}

// The layout with pinyin forms but without title keys: more titles holding
// "love" than a search ranks, ahead of the title that is "Love" itself.
constexpr const char* kLayoutWithoutTitleKeys = R"SQL(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO meta VALUES ('schema', '3');
CREATE TABLE tracks(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL UNIQUE,
  size INTEGER NOT NULL, mtime INTEGER NOT NULL, side_sig TEXT NOT NULL,
  title TEXT NOT NULL, artists TEXT NOT NULL, album TEXT NOT NULL, album_artist TEXT NOT NULL,
  genre TEXT NOT NULL, year INTEGER NOT NULL, track_no INTEGER NOT NULL, duration_ms INTEGER NOT NULL,
  bitrate INTEGER NOT NULL, language TEXT NOT NULL, cover INTEGER NOT NULL, cover_path TEXT NOT NULL,
  lyrics TEXT NOT NULL, added INTEGER NOT NULL,
  title_py TEXT NOT NULL DEFAULT '', artists_py TEXT NOT NULL DEFAULT '', album_py TEXT NOT NULL DEFAULT '');
CREATE VIRTUAL TABLE tracks_fts USING fts5(title, artists, album, title_py, artists_py, album_py,
  content='tracks', content_rowid='id', tokenize='lirune_bigram');
CREATE TRIGGER tracks_ai AFTER INSERT ON tracks BEGIN
  INSERT INTO tracks_fts(rowid, title, artists, album, title_py, artists_py, album_py)
    VALUES (new.id, new.title, new.artists, new.album, new.title_py, new.artists_py, new.album_py);
END;
CREATE TRIGGER tracks_ad AFTER DELETE ON tracks BEGIN
  INSERT INTO tracks_fts(tracks_fts, rowid, title, artists, album, title_py, artists_py, album_py)
    VALUES ('delete', old.id, old.title, old.artists, old.album, old.title_py, old.artists_py, old.album_py);
END;
CREATE TRIGGER tracks_au AFTER UPDATE ON tracks BEGIN
  INSERT INTO tracks_fts(tracks_fts, rowid, title, artists, album, title_py, artists_py, album_py)
    VALUES ('delete', old.id, old.title, old.artists, old.album, old.title_py, old.artists_py, old.album_py);
  INSERT INTO tracks_fts(rowid, title, artists, album, title_py, artists_py, album_py)
    VALUES (new.id, new.title, new.artists, new.album, new.title_py, new.artists_py, new.album_py);
END;
CREATE TABLE skipped(path TEXT PRIMARY KEY, size INTEGER NOT NULL, mtime INTEGER NOT NULL, reason TEXT NOT NULL);
CREATE TABLE playlists(id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT NOT NULL UNIQUE);
INSERT INTO playlists(id, key) VALUES (41, 'artist:Someone');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2100)
INSERT INTO tracks(path, size, mtime, side_sig, title, artists, album, album_artist, genre, year, track_no,
  duration_ms, bitrate, language, cover, cover_path, lyrics, added)
  SELECT 'many/' || i || '.mp3', 1, 2, '', 'My Love ' || i, 'Singer', '', '', '', 0, 0, 1000, 320, 'en', 0, '', '',
    100 FROM n;
INSERT INTO tracks VALUES (5000, 'love.mp3', 1, 2, '', 'Love', 'Someone', '', '', '', 0, 0, 1000, 320, 'en', 0, '',
  '', 100, '', '', '');
INSERT INTO tracks VALUES (5001, 'wuti.mp3', 1, 2, '', '無題', '某人', '', '', '', 0, 0, 1000, 320, 'zh', 0, '', '',
  100, 'wuti wt', 'mouren mr', '');
)SQL";

TEST(PinyinUpgrade, AnIndexWithoutTitleKeysGetsThemOnceKeepingIdsAndPinyin)
{
    TempDir dir;
    const std::string path = (dir.path() / "index.sqlite").string();
    ASSERT_NO_FATAL_FAILURE(writeLayout(path, std::string(kLayoutWithoutTitleKeys) +
                                                  "INSERT INTO meta VALUES ('han_text', '" + hanTextVersion() + "');"));
    std::vector<std::string> log;
    auto logTo = [&](const std::string& line) { log.push_back(line); };
    std::string error;
    {
        auto db = CatalogDb::open(path, error, logTo);
        ASSERT_TRUE(db) << error;
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log.front().find("2102 首歌曲"), std::string::npos) << log.front();
        auto found = db->search(searchQuery("love"), 5, 0);
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.front(), 5000);
        // The pinyin forms were kept, not made anew; the key folds the script.
        EXPECT_EQ(db->search(searchQuery("wt"), 10, 0), std::vector<int64_t>{5001});
        EXPECT_EQ(db->search(searchQuery("无题"), 10, 0), std::vector<int64_t>{5001});
        EXPECT_EQ(db->playlistId("artist:Someone"), 41);
        // A title changed later is found by its new name only.
        auto track = makeTrack("love.mp3", "Lovesick", {"Someone"}, "");
        db->beginWrite();
        EXPECT_EQ(db->saveTrack(track), 5000);
        db->commitWrite();
        found = db->search(searchQuery("lovesick"), 5, 0);
        EXPECT_EQ(found, std::vector<int64_t>{5000});
        found = db->search(searchQuery("love"), 5, 0);
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found.front(), 5000); // now a title that starts with the keyword
        EXPECT_TRUE(db->search(searchQuery("无题 love"), 5, 0).empty());
    }
    log.clear();
    {
        auto db = CatalogDb::open(path, error, logTo);
        ASSERT_TRUE(db) << error;
        EXPECT_TRUE(log.empty()) << log.front(); // once only
        EXPECT_EQ(db->search(searchQuery("lovesick"), 5, 0), std::vector<int64_t>{5000});
    }
}

} // namespace
