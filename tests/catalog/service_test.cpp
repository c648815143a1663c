// The catalogue service over the generated demo library, driven by the
// programs' own client code (MusicApi, the HTTP helpers, the marker cuts).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "catalog_service.h"
#include "catalog_support.h"
#include "http.h"
#include "musicapi.h"
#include "regex_matcher.h"
#include "text.h"

using namespace lirune;
using catalog::CatalogConfig;
using catalog::CatalogService;
using test::isPicture;
using test::readAll;

namespace {

// HTTP status code and body of one response, as returned by get.
struct Fetched {
    int status = 0;
    std::string body;
};

// Sends a GET with optional raw header lines such as "Range: bytes=100-1099"; HttpRequest returns
// the body and leaves the status in the options' statusCode, which is why the status is read after
// the call.
Fetched get(const std::string& url, const std::string& headers = {})
{
    HttpRequestOptions o;
    o.url = url;
    o.extraHeaders = headers;
    Fetched f;
    f.body = HttpRequest(o);
    f.status = o.statusCode;
    return f;
}

// Drops every backslash so that a URL cut out of JSON text, where slashes may appear as \/, can be
// fetched; any backslash that belongs to the URL itself would be removed as well.
std::string withoutBackslashes(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), '\\'), s.end());
    return s;
}

// Collects names into a set, so comparisons ignore the order of results and collapse repeated
// names.
std::set<std::string> namesOf(const std::vector<SongInfo>& songs)
{
    std::set<std::string> names;
    for (const auto& s : songs)
        names.insert(s.name);
    return names;
}

class ServiceTest : public ::testing::Test {
protected:
    // One service serves the whole suite and is started once over the generated demo library
    // itself, not a copy, so nothing here may change the library; only the database goes into a
    // temporary folder.
    static void SetUpTestSuite()
    {
        music = test::demoLibrary();
        ASSERT_FALSE(music.empty()) << "scripts/make-demo-library failed";
        dbDir = std::make_unique<test::TempDir>();
        service = std::make_unique<CatalogService>();
        CatalogConfig c;
        c.musicDir = music.string();
        // Port 0 lets the service choose, and port() then gives the real port used to build base.
        c.port = 0;
        c.bindAddress = "127.0.0.1";
        c.dbPath = (dbDir->path() / "catalog.sqlite").string();
        ASSERT_TRUE(service->start(c)) << service->lastError();
        base = "http://127.0.0.1:" + std::to_string(service->port());
    }
    // The service is released before the temporary folder that holds its database is removed.
    static void TearDownTestSuite()
    {
        service.reset();
        dbDir.reset();
    }

    // The one song the search for its whole name finds.
    static SongInfo song(const std::string& name)
    {
        // Only an exact name counts, because a search also returns songs whose text merely
        // contains the name; when none matches, ADD_FAILURE records a failure but lets the test go
        // on with an empty SongInfo.
        for (const auto& s : api().SearchSongs(name, 0))
            if (s.name == name)
                return s;
        ADD_FAILURE() << "no song " << name;
        return {};
    }
    // Builds a fresh client on base for each call, so tests share no client state.
    static MusicApi api() { return MusicApi(base); }

    // Inline statics need no definition outside the class and live across all tests of the suite.
    static inline std::filesystem::path music;
    static inline std::unique_ptr<test::TempDir> dbDir;
    static inline std::unique_ptr<CatalogService> service;
    static inline std::string base;
};

TEST_F(ServiceTest, SearchFindsChineseSubstringsArtistsAndUntaggedFiles)
{
    // "天娃" sits in the middle of the title, so a match can start inside a word and not only at its
    // beginning.
    auto found = api().SearchSongs("天娃", 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "晴天娃娃");
    EXPECT_EQ(found[0].artists, "林小雨");
    EXPECT_EQ(found[0].album, "雨季");

    auto star = api().SearchSongs("最亮", 0);
    ASSERT_EQ(star.size(), 1u);
    EXPECT_EQ(star[0].artists, "林小雨 陈大山"); // two artists of one "/"-separated tag

    // The artist search also finds a song whose title holds a backslash, written "\\" in C++.
    EXPECT_EQ(namesOf(api().SearchSongs("林小雨", 0)),
              (std::set<std::string>{"晴天娃娃", "夜空中最亮的星星", "反斜杠\\测试"}));
    EXPECT_EQ(namesOf(api().SearchSongs("mia chen", 0)),
              (std::set<std::string>{"Quiet Rain (Piano)", "Lonely Night", "Say \"Hello\", World"}));
    EXPECT_EQ(api().SearchSongs("测试歌手", 0).at(0).artists, "测试歌手 林小雨"); // split on "、"
    EXPECT_EQ(api().SearchSongs("桜", 0).at(0).name, "桜の道");

    auto untagged = api().SearchSongs("无题", 0);
    ASSERT_EQ(untagged.size(), 1u);
    EXPECT_EQ(untagged[0].name, "无题之歌");
    EXPECT_EQ(untagged[0].artists, "无名歌手");
    EXPECT_TRUE(api().SearchSongs("不存在的歌", 0).empty());
}

TEST_F(ServiceTest, SearchPagesWithOffset)
{
    auto all = api().SearchSongs("林小雨", 0);
    ASSERT_EQ(all.size(), 3u);
    // Offset 1 skips the first result and keeps the rest in the same order.
    auto fromOne = api().SearchSongs("林小雨", 1);
    ASSERT_EQ(fromOne.size(), 2u);
    EXPECT_EQ(fromOne[0].id, all[1].id);
    EXPECT_EQ(fromOne[1].id, all[2].id);

    std::vector<std::string> paged;
    // Pages of two through the raw endpoint: offset 0 returns two songs and offset 2 the remaining
    // one, and joined they must equal the unpaged order.
    for (int offset = 0; offset < 4; offset += 2) {
        auto page = cutSearchSongs(get(base + "/search?keywords=" + UrlEncode("林小雨", true, true) +
                                       "&limit=2&offset=" + std::to_string(offset))
                                       .body);
        EXPECT_LE(page.size(), 2u);
        for (const auto& s : page)
            paged.push_back(s.id);
    }
    ASSERT_EQ(paged.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(paged[i], all[i].id);
}

TEST_F(ServiceTest, SongUrlServesTheFileWithRanges)
{
    std::string url = api().GetSongUrl(song("晴天娃娃").id);
    // rfind(prefix, 0) only matches at position 0, so this is a starts-with check on the service's
    // own /audio/ path.
    ASSERT_EQ(url.rfind(base + "/audio/", 0), 0u) << url;
    std::string file = readAll(music / "林小雨/雨季/01 晴天娃娃.mp3");
    // The file has to be larger than the 1100 bytes that the range request below covers.
    ASSERT_GT(file.size(), 2000u);
    EXPECT_EQ(HttpGetBytes(url), file);

    // Byte ranges are inclusive, so 100-1099 is 1000 bytes and must come back with 206.
    auto part = get(url, "Range: bytes=100-1099");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, file.substr(100, 1000));
    // An open range starting at size-10 returns the last ten bytes.
    auto tail = get(url, "Range: bytes=" + std::to_string(file.size() - 10) + "-");
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, file.substr(file.size() - 10));
    // A start equal to the file size lies past the last byte and is answered with 416.
    EXPECT_EQ(get(url, "Range: bytes=" + std::to_string(file.size()) + "-").status, 416);

    // An unknown id gives an empty address rather than an error.
    EXPECT_EQ(api().GetSongUrl("999999"), "");
}

TEST_F(ServiceTest, CoversAreEmbeddedFolderOrDefaultPictures)
{
    std::string jpeg = api().GetSongCover(song("晴天娃娃").id);
    // The embedded picture must start with the JPEG signature, and the FLAC song's picture with
    // the PNG signature.
    EXPECT_EQ(jpeg.rfind("\xFF\xD8\xFF", 0), 0u);
    std::string png = api().GetSongCover(song("月光小夜曲").id); // FLAC picture block
    EXPECT_EQ(png.rfind("\x89PNG", 0), 0u);
    // A song with no embedded picture gets the cover.jpg from its folder, byte for byte.
    EXPECT_EQ(api().GetSongCover(song("无题之歌").id), readAll(music / "散曲/cover.jpg"));
    EXPECT_TRUE(isPicture(api().GetSongCover(song("Lonely Night").id))); // none: the default picture
    // The clients' default avatar.
    const std::string avatar = HttpGetBytes(api().baseUrl() + "/avatar/default.png");
    EXPECT_EQ(avatar.rfind("\x89PNG", 0), 0u);
    EXPECT_TRUE(isPicture(avatar));
}

TEST_F(ServiceTest, EveryCategoryHasPlaylistsWithCoversAndPlayableSongs)
{
    // Each category must show between one and eight cards, and for each card the cover, the
    // detail's name and the first song's address must all work.
    for (const char* category : {"全部", "华语", "日语", "欧美", "粤语", "流行", "怀旧", "工作"}) {
        SCOPED_TRACE(category);
        auto page = api().GetTopPlaylists(category, 0);
        // emptyResponse stays false when the service answered with a well-formed page.
        EXPECT_FALSE(page.emptyResponse);
        ASSERT_FALSE(page.cards.empty());
        EXPECT_LE(page.cards.size(), 8u);
        for (const auto& card : page.cards) {
            EXPECT_FALSE(card.name.empty());
            EXPECT_TRUE(isPicture(HttpGetBytes(card.coverUrl))) << card.coverUrl;
            auto detail = api().GetPlaylistDetail(card.id);
            EXPECT_EQ(detail.nameLine, card.name);
            ASSERT_FALSE(detail.songs.empty()) << card.name;
            EXPECT_FALSE(api().GetSongUrl(detail.songs.front().id).empty());
        }
    }
    // Offset 8 moves to the next page of eight, so its first card must differ from the first
    // page's.
    auto first = api().GetTopPlaylists("全部", 0);
    auto second = api().GetTopPlaylists("全部", 8);
    ASSERT_EQ(first.cards.size(), 8u);
    ASSERT_FALSE(second.cards.empty());
    EXPECT_NE(first.cards[0].id, second.cards[0].id);
    // Offset 800 lies past the end of every category's list.
    auto beyond = api().GetTopPlaylists("华语", 800);
    EXPECT_TRUE(beyond.cards.empty());
    EXPECT_FALSE(beyond.emptyResponse); // an empty page, not a broken service
}

TEST_F(ServiceTest, AlbumPlaylistDetail)
{
    std::string id;
    // If several cards carried this name, the last one would be kept.
    for (const auto& card : api().GetTopPlaylists("华语", 0).cards)
        if (card.name == "雨季")
            id = card.id;
    ASSERT_FALSE(id.empty());
    auto detail = api().GetPlaylistDetail(id);
    EXPECT_EQ(detail.nameLine, "雨季");
    EXPECT_EQ(detail.description, "专辑《雨季》歌手：林小雨共 2 首歌曲"); // line breaks dropped
    // The album's two songs come in order, the second one with both of its artists.
    ASSERT_EQ(detail.songs.size(), 2u);
    EXPECT_EQ(detail.songs[0].name, "晴天娃娃");
    EXPECT_EQ(detail.songs[0].artists, "林小雨");
    EXPECT_EQ(detail.songs[1].artists, "林小雨 陈大山");
    EXPECT_EQ(detail.songs[1].album, "雨季");
    // pageLink is the web page address for this playlist id under base.
    EXPECT_EQ(detail.pageLink, base + "/#/playlist?id=" + id);
    // An unknown playlist id yields no songs.
    EXPECT_TRUE(api().GetPlaylistDetail("987654").songs.empty());
}

TEST_F(ServiceTest, DefaultKeywordComesFromTheLibrary)
{
    // Asked four times because the keyword may change between calls; every keyword must find at
    // least one song.
    for (int i = 0; i < 4; ++i) {
        std::string keyword = api().GetDefaultKeyword();
        ASSERT_FALSE(keyword.empty());
        EXPECT_FALSE(api().SearchSongs(keyword, 0).empty()) << keyword;
    }
}

TEST_F(ServiceTest, LyricMarkersCutTheRawLyricText)
{
    // Cuts the lyric field out of the raw JSON, so it stays escaped: a line break appears as
    // backslash-n (written "\\n" in C++) and a quote as backslash-quote.
    auto lyricOf = [](const std::string& name) {
        return TextBetween(responseText(HttpRequest(base + "/lyric?id=" + song(name).id)), ",\"lyric\":\"",
                           "\"},\"klyric\":");
    };
    std::string sunny = lyricOf("晴天娃娃");
    EXPECT_NE(sunny.find("[00:04.00]等一场雨停 等一片蓝天\\n[00:08.00]"), std::string::npos) << sunny;
    EXPECT_NE(sunny.find("他说\\\"明天会更好\\\""), std::string::npos);                          // quotes stay escaped
    EXPECT_NE(lyricOf("夜空中最亮的星星").find("[00:06.00]请照亮我前行\\n"), std::string::npos); // GBK file
    std::string childhood = lyricOf("童年"); // byte order mark and CR LF
    // The text has to start with the first timed line, so a leading byte order mark must be gone,
    // and no escaped \r may remain from CR LF line ends.
    EXPECT_EQ(childhood.rfind("[00:01.00]池塘边的榕树上\\n", 0), 0u) << childhood;
    EXPECT_EQ(childhood.find("\\r"), std::string::npos);
    EXPECT_NE(lyricOf("Lonely Night").find("Nobody knows my name"), std::string::npos); // embedded
    // A backslash in the lyric arrives doubled by the JSON escaping.
    EXPECT_NE(lyricOf("反斜杠\\测试").find("反斜杠\\\\测试 第一行"), std::string::npos);
    // This song has no lyric, so the field comes back empty.
    EXPECT_EQ(lyricOf("Quiet Rain (Piano)"), "");
}

TEST_F(ServiceTest, EveryRadioChannelResolvesThroughSongLinkAndSongInfo)
{
    // Every radio channel id the service answers to; each must list at least one song.
    const std::vector<std::string> channels = {"public_tuijian_rege",
                                               "public_tuijian_ktv",
                                               "public_tuijian_chengmingqu",
                                               "public_tuijian_wangluo",
                                               "public_tuijian_suibiantingting",
                                               "public_tuijian_billboard",
                                               "public_tuijian_kaiche",
                                               "public_tuijian_yingshi",
                                               "public_tuijian_winter",
                                               "public_tuijian_spring",
                                               "public_tuijian_autumn",
                                               "public_shiguang_jingdianlaoge",
                                               "public_shiguang_80hou",
                                               "public_shiguang_90hou",
                                               "public_shiguang_xinge",
                                               "public_shiguang_yedian",
                                               "public_shiguang_70hou",
                                               "public_shiguang_erge",
                                               "public_shiguang_lvxing",
                                               "public_fengge_liuxing",
                                               "public_fengge_dj",
                                               "public_fengge_qingyinyue",
                                               "public_fengge_xiaoqingxin",
                                               "public_fengge_yaogun",
                                               "public_fengge_dianyingyuansheng",
                                               "public_fengge_zhongguofeng",
                                               "public_fengge_minyao",
                                               "public_xinqing_huankuai",
                                               "public_xinqing_shuhuan",
                                               "public_xinqing_shanggan",
                                               "public_xinqing_qingsongjiari",
                                               "public_xinqing_yonglanwuhou",
                                               "public_xinqing_tianmi",
                                               "public_xinqing_jimo",
                                               "public_xinqing_qingge",
                                               "public_yuzhong_huayu",
                                               "public_yuzhong_oumei",
                                               "public_yuzhong_riyu",
                                               "public_yuzhong_hanyu",
                                               "public_yuzhong_yueyu"};
    std::set<std::string> checkedFiles;
    for (const auto& channel : channels) {
        SCOPED_TRACE(channel);
        // Song ids are cut from the channel's playlist text between "id": and ,"type".
        auto ids = AllTextsBetween(HttpGetText(base + "/dev/api/?tn=playlist&id=" + channel), "\"id\":", ",\"type\"");
        ASSERT_FALSE(ids.empty());
        for (const auto& id : ids) {
            std::string link = HttpGetText(base + "/data/music/songlink?songIds=" + id);
            // The songlink fields are JSON text with unicode escapes, decoded by UnescapeUnicode
            // before they are checked; the stream link must equal what GetSongUrl returns for the
            // same id.
            std::string title = UnescapeUnicode(TextBetween(link, "\"songName\":\"", "\",\"artistId\""));
            EXPECT_FALSE(title.empty()) << id;
            EXPECT_FALSE(UnescapeUnicode(TextBetween(link, "\"artistName\":\"", "\",\"albumId\"")).empty());
            std::string stream = withoutBackslashes(TextBetween(link, "\"songLink\":\"", "\",\"showLink\""));
            EXPECT_EQ(stream, api().GetSongUrl(id));
            std::string lyricUrl = withoutBackslashes(TextBetween(link, "\"lrcLink\":\"", "\",\"time\""));
            std::string info = HttpGetText(base + "/data/music/songinfo?songIds=" + id);
            // The picture address is cut up to "@s", which follows it in the songinfo text.
            std::string picture = withoutBackslashes(TextBetween(info, "\"songPicRadio\":\"", "@s"));
            if (checkedFiles.insert(id).second) { // fetch each song's files once
                // The downloaded stream must be exactly as long as the size field says, and a
                // lyric link, when present, must serve text that begins with "[" the way a timed
                // line does.
                EXPECT_EQ(HttpGetBytes(stream).size(), std::stoul(TextBetween(link, "\"size\":", "}")));
                EXPECT_TRUE(isPicture(HttpGetBytes(picture))) << picture;
                if (!lyricUrl.empty()) {
                    EXPECT_EQ(HttpGetBytes(lyricUrl).rfind("[", 0), 0u) << lyricUrl;
                }
            }
        }
    }
    EXPECT_EQ(checkedFiles.size(), 13u); // the channels together reach every song
    // An unknown channel id yields no song ids.
    EXPECT_TRUE(
        AllTextsBetween(HttpGetText(base + "/dev/api/?tn=playlist&id=public_nope"), "\"id\":", ",\"type\"").empty());
    // songlink also answers for a song found by search, not only for ids taken from a channel.
    std::string title = UnescapeUnicode(TextBetween(
        HttpGetText(base + "/data/music/songlink?songIds=" + song("红豆冰").id), "\"songName\":\"", "\",\"artistId\""));
    EXPECT_EQ(title, "红豆冰");
}

TEST_F(ServiceTest, EmoticonSearchPageCarriesPictureAddresses)
{
    // Collects the first capture group of every match in the result page; match numbers start at
    // 1.
    auto found = [](const std::string& keyword) {
        RegexMatcher m;
        m.Search("data-backup=#引号(.*?)#引号", HttpRequest(base + "/emoticon/search?keyword=" + keyword), false, false,
                 true, true);
        std::vector<std::string> urls;
        for (int n = 1; n <= m.MatchCount(); ++n)
            urls.push_back(m.SubMatchText(n, 1));
        return urls;
    };
    // This keyword matches two pictures, and each must be a PNG.
    auto cats = found(UrlEncode("猫咪", true, true));
    ASSERT_EQ(cats.size(), 2u);
    for (const auto& url : cats)
        EXPECT_EQ(HttpGetBytes(url).rfind("\x89PNG", 0), 0u) << url;
    EXPECT_EQ(found(UrlEncode("开心", true, true)).size(), 1u);
    EXPECT_EQ(found(UrlEncode("猫咪", true, false)), cats); // a GBK keyword, as typed on the old clients
    // Plain ASCII keywords are matched too.
    EXPECT_EQ(found("cat-cry").size(), 1u);
    EXPECT_TRUE(found(UrlEncode("不存在", true, true)).empty());
    // An empty keyword returns five results.
    EXPECT_EQ(found("").size(), 5u);
}

TEST_F(ServiceTest, AddressesUseTheHostTheRequestCameTo)
{
    std::string id = song("红豆冰").id;
    // When the Host header names another address, the audio URL is built on that host and port, so
    // a client on the local network gets an address it can reach.
    auto lan = get(base + "/song/url?id=" + id + "&br=320000", "Host: 192.168.7.7:3000");
    EXPECT_EQ(cutSongUrl(lan.body).rfind("http://192.168.7.7:3000/audio/" + id, 0), 0u) << lan.body;
    // A Host value containing a quote and a slash is not used; the address falls back to the
    // service's own base.
    auto odd = get(base + "/song/url?id=" + id + "&br=320000", "Host: evil\"host/x");
    EXPECT_EQ(cutSongUrl(odd.body).rfind(base + "/audio/", 0), 0u) << odd.body;
}

TEST_F(ServiceTest, HostileRequestsGetEmptyAnswersNeverErrors)
{
    const std::string sqlWords = UrlEncode("'; DROP TABLE tracks; --", true, true);
    // SQL text, query words like OR and NEAR, an overlong keyword, invalid UTF-8 and bad numbers
    // must each give status 200 with an empty result list.
    const std::vector<std::string> emptySearches = {
        "/search?keywords=" + sqlWords + "&limit=30&offset=0",
        "/search?keywords=" + UrlEncode("晴天\" OR \"hello", true, true) + "&limit=30&offset=0", // no OR syntax
        "/search?keywords=" + UrlEncode("NEAR(晴天 娃娃)", true, true),
        "/search?keywords=" + std::string(6000, 'x'),
        "/search?keywords=%FF%FE%E6&limit=30&offset=0",
        "/search?keywords=%E6%99&limit=-5&offset=abc",
        "/search",
    };
    for (const auto& path : emptySearches) {
        auto r = get(base + path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_TRUE(cutSearchSongs(r.body).empty()) << path;
    }
    // Non-numeric, negative, overflowing and missing song ids are all answered with 200 and an
    // empty address.
    for (const char* path : {"/song/url?id=1%20OR%20true&br=320000", "/song/url?id=-1",
                             "/song/url?id=99999999999999999999", "/song/url"}) {
        auto r = get(base + path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(cutSongUrl(r.body), "") << path;
    }
    EXPECT_EQ(TextBetween(get(base + "/lyric?id=abc").body, ",\"lyric\":\"", "\"},\"klyric\":"), "");
    EXPECT_TRUE(cutPlaylistDetail(get(base + "/playlist/detail?id=1;DROP").body, "1", base).songs.empty());
    EXPECT_TRUE(cutTopPlaylists(get(base + "/top/playlist?limit=8&offset=0&order=hot&cat=%FF").body).empty());
    // A path that climbs out of the audio folder, unknown files and unknown routes are all
    // answered with 404.
    for (const char* path : {"/audio/..%2F..%2Fetc%2Fpasswd", "/audio/99999.mp3", "/lrc/99999.lrc",
                             "/emoticon/file/12345.png", "/nothing"})
        EXPECT_EQ(get(base + path).status, 404) << path;
    // An unknown cover id still returns a picture rather than 404.
    EXPECT_TRUE(isPicture(get(base + "/cover/99999").body));
    EXPECT_TRUE(
        AllTextsBetween(get(base + "/dev/api/?tn=playlist&id=..%2F..%2Fetc").body, "\"id\":", ",\"type\"").empty());
    EXPECT_EQ(TextBetween(get(base + "/data/music/songlink?songIds=abc").body, "\"songLink\":\"", "\","), "");
    EXPECT_EQ(api().SearchSongs("晴天", 0).size(), 1u); // and the index is intact
}

TEST_F(ServiceTest, ABrowserOpeningAPlaylistLinkGetsAPage)
{
    // The root path answers with an HTML page that refers to the playlist detail endpoint.
    auto page = get(base + "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<!DOCTYPE html>"), std::string::npos);
    EXPECT_NE(page.body.find("/playlist/detail?id="), std::string::npos);
}

} // namespace
