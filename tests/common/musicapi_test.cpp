// MusicApi against a local server whose answers keep the field order the
// markers rely on.
#include <future>
#include <gtest/gtest.h>
#include <map>

#include "musicapi.h"
#include "catalogue_fixture.h"

using namespace lirune;
using lirune::test::httpResponse;
using lirune::test::RawHttpServer;
using lirune::test::RawRequest;
using lirune::test::Catalogue;
using lirune::test::pathOf;
using lirune::test::PlaylistAnswer;
using lirune::test::SearchAnswer;
using lirune::test::TopAnswer;


// The catalogue serves one fixed search answer, so this checks both the request the client builds
// and how each song's fields are cut out of the reply.
TEST(MusicApi, SearchCutsOneAndTwoArtistSongs)
{
    Catalogue catalogue({{"/search", SearchAnswer}});
    MusicApi api(catalogue.base());
    const std::vector<SongInfo> songs = api.SearchSongs("a b/c 中文", 30);
    // The same number appears as both limit and offset, and the keyword is percent-encoded byte by
    // byte, slash and space included, with the space as %20 rather than '+'.
    EXPECT_EQ(catalogue.lastTarget(), "/search?keywords=a%20b%2Fc%20%E4%B8%AD%E6%96%87&limit=30&offset=30");
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[0].name, "Hello, World");
    EXPECT_EQ(songs[0].artists, "A");
    EXPECT_EQ(songs[0].album, "Album One");
    EXPECT_EQ(songs[0].id, "101");
    EXPECT_EQ(songs[1].name, "Say \"Hi\"") << "the escaped quote decoded";
    EXPECT_EQ(songs[1].artists, "B C") << "joined without a space in front";
    EXPECT_EQ(songs[1].album, "专辑二");
    EXPECT_EQ(songs[1].id, "102");
}

// A catalogue may write every character beyond ASCII as a \u escape; each
// value still comes out as the text itself.
TEST(MusicApi, EscapedAnswersGiveTheTextsThemselves)
{
    const std::string search =
        R"({"result":{"songs":[{"id":7,"name":"\u661f\u661f \"Hi\" C:\\x \ud83d\ude00","artists":[{"id":1,)"
        R"("name":"\u6797\u5c0f\u96e8","picUrl":null},{"id":2,"name":"\u9648\u5927\u5c71","picUrl":null}],)"
        R"("album":{"id":1,"name":"a\/b","artist":{}},"duration":1}]}})";
    const std::vector<SongInfo> songs = cutSearchSongs(search);
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0].name, "星星 \"Hi\" C:\\x 😀");
    EXPECT_EQ(songs[0].artists, "林小雨 陈大山");
    EXPECT_EQ(songs[0].album, "a/b");

    const std::string detail =
        R"({"tracks":[{"name":"\ud840\udc00 \u0041","id":1,"pst":0,"ar":[{"name":"\uc548\ub155","tns":[]}],)"
        R"("alia":[],"al":{"name":"\"q\"","picUrl":""},"dt":1}],"trackIds":[],"trackNumberUpdateTime":0,)"
        R"("description":"one\r\ntwo\\n","tags":[],"name":"\u6b4c\u5355","id":9,"shareCount":0})";
    // The id and link base are given directly here, so only the cutting of tracks, name and
    // description is tested.
    const PlaylistDetail d = cutPlaylistDetail(detail, "9", "http://p");
    ASSERT_EQ(d.songs.size(), 1u);
    EXPECT_EQ(d.songs[0].name, "𠀀 A");
    EXPECT_EQ(d.songs[0].artists, "안녕");
    EXPECT_EQ(d.songs[0].album, "\"q\"");
    EXPECT_EQ(d.nameLine, "歌单");
    EXPECT_EQ(d.description, "one\rtwo\\n") << "line breaks dropped, an escaped backslash before n kept";

    // Song URLs and top-playlist names go through the same unescaping, so "\/" becomes "/" and an
    // escaped ampersand comes back as '&'.
    EXPECT_EQ(cutSongUrl(R"({"data":[{"id":1,"url":"http:\/\/m\/1.mp3","br":1}]})"), "http://m/1.mp3");
    EXPECT_EQ(cutDefaultKeyword(R"({"realkeyword":"\u6674\u5929 \"x\"","searchType":1})"), "晴天 \"x\"");
    EXPECT_EQ(cutTopPlaylists(R"({"name":"R\u0026B","id":1,"trackNumberUpdateTime":0,"coverImgUrl":"http:\/\/c",)"
                              R"("coverImgId":1})")
                  .at(0)
                  .name,
              "R&B");
}

TEST(MusicApi, SongUrlPresentOrNull)
{
    Catalogue present({{"/song/url", R"({"data":[{"id":101,"url":"http://m/101.mp3","br":320000,"size":9}]})"}});
    MusicApi api(present.base());
    // Without a bitrate argument the request asks for br=320000, as the next line checks.
    EXPECT_EQ(api.GetSongUrl("101"), "http://m/101.mp3");
    EXPECT_EQ(present.lastTarget(), "/song/url?id=101&br=320000");

    Catalogue null({{"/song/url", R"({"data":[{"id":101,"url":null,"br":0,"size":0}]})"}});
    // A null url gives an empty string, and an explicit bitrate is passed through as given.
    EXPECT_EQ(MusicApi(null.base()).GetSongUrl("101", "128000"), "");
    EXPECT_EQ(null.lastTarget(), "/song/url?id=101&br=128000");
}

TEST(MusicApi, SongCoverFetchesThePictureFromTheDetail)
{
    // The picture holds a zero byte, so its length is given explicitly; comparing the whole string
    // shows the body is returned as binary and not cut at that byte.
    const std::string picture("\xFF\xD8\xFF\xE0 jpeg\0bytes", 16);
    std::string base;
    // The handler captures base by reference because the server's port is known only after it is
    // constructed; base is filled in before any request is made.
    RawHttpServer server([&](const RawRequest& r) -> std::optional<std::string> {
        if (pathOf(r.target()) == "/song/detail")
            return httpResponse(200, R"({"songs":[{"name":"x","id":101,"ar":[],"al":{"id":11,"name":"A","picUrl":")" +
                                         base + R"(/cover/11.jpg","tns":[]},"dt":1}]})");
        if (r.target() == "/cover/11.jpg")
            return httpResponse(200, picture);
        return httpResponse(404, "", {}, "Not Found");
    });
    base = server.base();
    MusicApi api(base);
    EXPECT_EQ(api.GetSongCover("101"), picture);
    // The cover takes two requests: the song detail first, then the picUrl it names.
    EXPECT_EQ(server.requests()[0].target(), "/song/detail?ids=101");

    // A detail with no songs yields no picture URL, so the result is empty.
    Catalogue noPicture({{"/song/detail", R"({"songs":[]})"}});
    EXPECT_EQ(MusicApi(noPicture.base()).GetSongCover("7"), "");
}

TEST(MusicApi, TopPlaylistsPairedByIndex)
{
    Catalogue catalogue({{"/top/playlist", TopAnswer}});
    MusicApi api(catalogue.base());
    TopPlaylists top = api.GetTopPlaylists("华语", 8);
    // The category is percent-encoded, and order=hot is always added.
    EXPECT_EQ(catalogue.lastTarget(), "/top/playlist?limit=8&offset=8&order=hot&cat=%E5%8D%8E%E8%AF%AD");
    // A reply with content leaves emptyResponse false even if it held no cards.
    EXPECT_FALSE(top.emptyResponse);
    ASSERT_EQ(top.cards.size(), 2u);
    EXPECT_EQ(top.cards[0].coverUrl, "http://c/1.jpg");
    EXPECT_EQ(top.cards[0].name, "Hot, One");
    EXPECT_EQ(top.cards[0].id, "501");
    EXPECT_EQ(top.cards[1].name, "热歌");
    EXPECT_EQ(top.cards[1].id, "502");
}

TEST(MusicApi, DefaultKeyword)
{
    // Of the two keyword fields, realkeyword is the one returned, not showKeyword.
    Catalogue catalogue({{"/search/default", R"({"data":{"showKeyword":"搜索 晴天","realkeyword":"晴天","searchType":1}})"}});
    EXPECT_EQ(MusicApi(catalogue.base()).GetDefaultKeyword(), "晴天");
    EXPECT_EQ(catalogue.lastTarget(), "/search/default");
}

TEST(MusicApi, PlaylistDetail)
{
    Catalogue catalogue({{"/playlist/detail", PlaylistAnswer}});
    // The trailing slash on the base does not double the slash in the target, and the second
    // argument is the base for pageLink, followed by "#/playlist?id=" and the id.
    MusicApi api(catalogue.base() + "/", "http://music.lan/");
    PlaylistDetail detail = api.GetPlaylistDetail("501");
    EXPECT_EQ(catalogue.lastTarget(), "/playlist/detail?id=501");
    EXPECT_EQ(detail.nameLine, "我的歌单");
    EXPECT_EQ(detail.description, "Line oneLine two \"q\"\tend") << "breaks dropped, other escapes decoded";
    EXPECT_EQ(detail.pageLink, "http://music.lan/#/playlist?id=501");
    ASSERT_EQ(detail.songs.size(), 2u);
    EXPECT_EQ(detail.songs[0].name, "Song A");
    EXPECT_EQ(detail.songs[0].artists, "A") << "a single name as it is, as in search results";
    EXPECT_EQ(detail.songs[0].album, "Album One");
    EXPECT_EQ(detail.songs[0].id, "1001");
    EXPECT_EQ(detail.songs[1].artists, "B C");
    EXPECT_EQ(detail.songs[1].id, "1002");
}

TEST(MusicApi, EmptyResponsesGiveEmptyResults)
{
    // Every route answers with an empty body, so each call must cope with nothing to cut.
    Catalogue catalogue({{"/search", ""}, {"/top/playlist", ""}, {"/playlist/detail", ""}, {"/song/url", ""},
                         {"/search/default", ""}, {"/song/detail", ""}});
    MusicApi api(catalogue.base());
    EXPECT_TRUE(api.SearchSongs("x", 0).empty());
    TopPlaylists top = api.GetTopPlaylists("x", 0);
    EXPECT_TRUE(top.cards.empty());
    // emptyResponse tells an empty reply apart from a reply that merely listed no cards.
    EXPECT_TRUE(top.emptyResponse);
    PlaylistDetail detail = api.GetPlaylistDetail("1");
    EXPECT_TRUE(detail.songs.empty());
    EXPECT_EQ(detail.nameLine + detail.description + detail.pageLink, "");
    EXPECT_EQ(api.GetSongUrl("1"), "");
    EXPECT_EQ(api.GetDefaultKeyword(), "");
    EXPECT_EQ(api.GetSongCover("1"), "");
}

TEST(MusicApi, UnreachableServiceGivesEmptyResults)
{
    // closedPort binds a socket and closes it again, so a refused connection must give the same
    // empty results as an empty reply.
    MusicApi api("http://127.0.0.1:" + std::to_string(lirune::test::closedPort()));
    EXPECT_TRUE(api.SearchSongs("x", 0).empty());
    EXPECT_TRUE(api.GetTopPlaylists("x", 0).emptyResponse);
}

TEST(MusicApi, ShorterListsStopAtTheShortest)
{
    // The second song lost its album: two artist segments, one album.
    const std::string broken =
        R"({"songs":[{"id":1,"name":"One","artists":[{"name":"A","picUrl":null}],"album":{"name":"Al","artist":{}},)"
        R"("duration":1},{"id":2,"name":"Two","artists":[{"name":"B","picUrl":null}]}]})";
    // Fields are cut into separate lists and paired by index, so the song count is that of the
    // shortest list: one album means one song.
    std::vector<SongInfo> songs = cutSearchSongs(broken);
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0].name, "One");

    // The second card lacks coverImgUrl, so only the first is kept.
    const std::string cards = R"({"name":"P","id":1,"trackNumberUpdateTime":0,"coverImgUrl":"u","coverImgId":1},)"
                              R"({"name":"Q","id":2,"trackNumberUpdateTime":0})";
    EXPECT_EQ(cutTopPlaylists(cards).size(), 1u);

    // The second track has neither artists nor album, so only the first track is kept.
    const std::string detail = R"({"tracks":[{"name":"S","id":1,"pst":0,"ar":[{"name":"A","tns":[]}],"alia":[],)"
                               R"("al":{"name":"L","picUrl":""},"dt":1},{"name":"T","id":2,"pst":0}],"trackIds":[]})";
    EXPECT_EQ(cutPlaylistDetail(detail, "9", "http://p").songs.size(), 1u);
}

TEST(MusicApi, ParallelCallsKeepTheirOwnResults)
{
    // The handler echoes the keyword from the target back as the song name, so each call can check
    // that the answer it got was its own.
    RawHttpServer server([](const RawRequest& r) {
        std::string target = r.target();
        // Adding 9 skips the length of "keywords=".
        std::string keyword = target.substr(target.find("keywords=") + 9);
        keyword = keyword.substr(0, keyword.find('&'));
        return std::optional<std::string>(
            httpResponse(200, R"({"songs":[{"id":1,"name":")" + keyword +
                                  R"(","artists":[{"name":"A","picUrl":null}],"album":{"name":"L","artist":{}},"duration":1}]})"));
    });
    // A single const MusicApi is shared by all eight threads, so SearchSongs must work on a const
    // object from several threads at once.
    const MusicApi api(server.base());
    std::vector<std::future<std::vector<SongInfo>>> futures;
    for (int i = 0; i < 8; ++i)
        futures.push_back(std::async(std::launch::async, [&api, i] { return api.SearchSongs("k" + std::to_string(i), 0); }));
    for (int i = 0; i < 8; ++i) {
        std::vector<SongInfo> songs = futures[static_cast<std::size_t>(i)].get();
        ASSERT_EQ(songs.size(), 1u);
        EXPECT_EQ(songs[0].name, "k" + std::to_string(i));
    }
}
