// The answers cut with the clients' own marker cuts: every value comes back
// whole and decoded, however hostile the names.
#include <gtest/gtest.h>

#include "api_writer.h"
#include "library.h"
#include "musicapi.h"
#include "radio_writer.h"
#include "text.h"

using namespace lirune::catalog;

namespace {

// Base address that every expected audio, cover and lyric address below is built from.
const std::string kBase = "http://192.168.1.5:3000";

// Builds a track whose path is derived from its id, e.g. id 2 gives "dir/2.mp3"; duration, bitrate
// and hasLyrics are fixed because no test checks them.
Track track(int64_t id, std::string title, std::vector<std::string> artists, std::string album)
{
    Track t;
    t.id = id;
    t.path = "dir/" + std::to_string(id) + ".mp3";
    t.title = std::move(title);
    t.artists = std::move(artists);
    t.album = std::move(album);
    t.durationMs = 200000;
    t.bitrate = 320;
    t.hasLyrics = true;
    return t;
}

class WriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every id the library asks for through the callback is new, counting up from 500, so none
        // can equal the track ids 1 to 6.
        int64_t next = 500;
        // Titles, artists and albums hold quotes, commas, backslashes and fragments shaped like
        // the markers the cuts search for; tracks 1 and 2 share one album so that a playlist
        // detail has two songs.
        lib = Library::build(
            {
                track(1, "Say \"Hello\", World", {"A"}, "Alb,um \"x\""),
                track(2, "反斜杠\\测试", {"B", "C"}, "Alb,um \"x\""),
                track(3, "a\",\"b", {"x\",\"picUrl\"y", "D"}, "\",\"artist\""),
                track(4, "name\":\"x", {"D"}, ""),
                track(5, ",\"duration\":1,\"artists\":[", {"E"}, "\",\"duration\""),
                track(6, "100%41 It's a/b 🎵 中", {"林小雨"}, "雨季"),
            },
            [&](const std::string&) { return next++; });
    }
    std::shared_ptr<const Library> lib;
};

TEST_F(WriterTest, SearchCutGivesEachSongWhole)
{
    std::vector<int64_t> ids = {1, 2, 3, 4, 5, 6};
    // The cut songs come back in the order of ids, which lets index i be compared with ids[i].
    auto songs = lirune::cutSearchSongs(api::search(*lib, ids, false));
    ASSERT_EQ(songs.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        const Track& t = *lib->track(ids[i]);
        EXPECT_EQ(songs[i].id, std::to_string(t.id));
        EXPECT_EQ(songs[i].name, t.title);
        EXPECT_EQ(songs[i].album, t.album);
        std::string artists;
        // The search cut joins artists with one space, so {"B", "C"} becomes "B C".
        for (const auto& a : t.artists)
            artists += (artists.empty() ? "" : " ") + a;
        EXPECT_EQ(songs[i].artists, artists);
    }
    EXPECT_EQ(songs[0].name, "Say \"Hello\", World");
    EXPECT_EQ(songs[1].name, "反斜杠\\测试");
    EXPECT_EQ(songs[1].artists, "B C");
    // An empty id list gives an answer with no songs in it.
    EXPECT_TRUE(lirune::cutSearchSongs(api::search(*lib, {}, false)).empty());
}

TEST_F(WriterTest, SongUrlDetailKeywordAndLyricCuts)
{
    // The audio address is the base followed by /audio/ and the track's file name, e.g. id 2 gives
    // kBase + "/audio/2.mp3".
    EXPECT_EQ(lirune::cutSongUrl(api::songUrl(*lib, kBase, 2)), kBase + "/audio/2.mp3");
    // An id the library does not have gives an empty cut.
    EXPECT_EQ(lirune::cutSongUrl(api::songUrl(*lib, kBase, 999)), ""); // null address
    // Track 3's names contain marker-like text, yet the cover cut still stops at kBase +
    // "/cover/3".
    EXPECT_EQ(lirune::cutCoverUrl(api::songDetail(*lib, kBase, {3})), kBase + "/cover/3");
    EXPECT_EQ(lirune::cutDefaultKeyword(api::defaultKeyword("晴天 \"x\"")), "晴天 \"x\"");

    // Holds a quote, a newline and a backslash, the three characters that need escaping in the
    // answer.
    const std::string lyrics = "[00:05.10]他说\"你好\"\n[00:05.80]C:\\path, B\n";
    std::string cut = lirune::TextBetween(api::lyric(lyrics), ",\"lyric\":\"", "\"},\"klyric\":");
    // TextBetween returns the raw text between the markers, so it is still escaped: each quote
    // becomes \", each newline \n and the single backslash in C:\path is doubled.
    EXPECT_EQ(cut, "[00:05.10]他说\\\"你好\\\"\\n[00:05.80]C:\\\\path, B\\n");
    EXPECT_EQ(lirune::TextBetween(api::lyric(""), ",\"lyric\":\"", "\"},\"klyric\":"), "");
}

TEST_F(WriterTest, PlaylistCardsAndDetailCuts)
{
    auto all = lib->playlistsOf("全部");
    ASSERT_GE(all.size(), 2u);
    // With 0 the cards start at the first playlist and number at most 8, so they must match the
    // first entries of all one by one.
    auto cards = lirune::cutTopPlaylists(api::topPlaylists(*lib, kBase, "全部", 8, 0));
    ASSERT_EQ(cards.size(), std::min<size_t>(8, all.size()));
    for (size_t k = 0; k < cards.size(); ++k) {
        EXPECT_EQ(cards[k].name, all[k]->name);
        EXPECT_EQ(cards[k].id, std::to_string(all[k]->id));
        EXPECT_EQ(cards[k].coverUrl, api::coverUrl(kBase, all[k]->coverTrackId));
    }
    // With 800 in place of 0 no card comes back.
    EXPECT_TRUE(lirune::cutTopPlaylists(api::topPlaylists(*lib, kBase, "全部", 8, 800)).empty());

    // The album both hostile-named songs share.
    const Playlist* album = nullptr;
    // Looks the shared album up by name; if several matched, the last one would be kept.
    for (const auto* p : all)
        if (p->name == "Alb,um \"x\"")
            album = p;
    ASSERT_NE(album, nullptr);
    auto detail = lirune::cutPlaylistDetail(api::playlistDetail(*lib, kBase, album), std::to_string(album->id), kBase);
    EXPECT_EQ(detail.nameLine, album->name);
    std::string description = album->description;
    // The detail cut gives the description with its newlines removed, so the expected value drops
    // them too.
    std::erase(description, '\n');
    EXPECT_EQ(detail.description, description);
    // The two tracks of that album, in id order: track 1 first, then track 2.
    ASSERT_EQ(detail.songs.size(), 2u);
    EXPECT_EQ(detail.songs[0].name, "Say \"Hello\", World");
    EXPECT_EQ(detail.songs[0].artists, "A");
    EXPECT_EQ(detail.songs[1].artists, "B C");
    EXPECT_EQ(detail.songs[1].album, "Alb,um \"x\"");
    EXPECT_EQ(detail.songs[1].id, "2");

    // A null playlist gives an empty detail: no songs and no name line.
    auto none = lirune::cutPlaylistDetail(api::playlistDetail(*lib, kBase, nullptr), "1", kBase);
    EXPECT_TRUE(none.songs.empty());
    EXPECT_TRUE(none.nameLine.empty());
}

TEST_F(WriterTest, RadioAnswersAreAsciiAndUnescapeToTheNames)
{
    std::vector<int64_t> ids = {1, 2, 3, 6};
    std::string list = radio::playlist(*lib, "public_tuijian_rege", ids);
    // Every byte is below 0x80, so the non-ASCII names must travel escaped; the UnescapeUnicode
    // checks below restore them.
    EXPECT_TRUE(std::all_of(list.begin(), list.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_EQ(lirune::AllTextsBetween(list, "\"id\":", ",\"type\""), (std::vector<std::string>{"1", "2", "3", "6"}));

    for (int64_t id : ids) {
        const Track& t = *lib->track(id);
        std::string link = radio::songLink(*lib, kBase, {id});
        // Checks that each slash in the answer comes right after a backslash.
        for (size_t p = link.find('/'); p != std::string::npos; p = link.find('/', p + 1))
            EXPECT_EQ(link[p - 1], '\\') << "every slash is escaped: " << link;
        EXPECT_EQ(lirune::UnescapeUnicode(lirune::TextBetween(link, "\"songName\":\"", "\",\"artistId\"")), t.title);
        std::string artists;
        for (const auto& a : t.artists)
            artists += (artists.empty() ? "" : ",") + a;
        EXPECT_EQ(lirune::UnescapeUnicode(lirune::TextBetween(link, "\"artistName\":\"", "\",\"albumId\"")), artists);
        // Removing every backslash undoes the slash escaping, so the addresses can be compared
        // with the plain ones.
        auto plain = [](std::string s) {
            s.erase(std::remove(s.begin(), s.end(), '\\'), s.end());
            return s;
        };
        EXPECT_EQ(plain(lirune::TextBetween(link, "\"songLink\":\"", "\",\"showLink\"")), api::audioUrl(kBase, t));
        EXPECT_EQ(plain(lirune::TextBetween(link, "\"lrcLink\":\"", "\",\"time\"")), radio::lyricFileUrl(kBase, id));
        std::string info = radio::songInfo(*lib, kBase, {id});
        // The cover address in songInfo ends where "@s" begins.
        EXPECT_EQ(plain(lirune::TextBetween(info, "\"songPicRadio\":\"", "@s")), api::coverUrl(kBase, id));
    }
    std::string unknown = radio::songLink(*lib, kBase, {999});
    // An unknown id gives an empty song link.
    EXPECT_EQ(lirune::TextBetween(unknown, "\"songLink\":\"", "\",\"showLink\""), "");
}

} // namespace
