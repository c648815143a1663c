// Scanning a folder and scanning it again after files were added, changed,
// deleted, broken or given new lyrics.
#include <gtest/gtest.h>

#include <mutex>

#include "catalog_service.h"
#include "catalog_support.h"
#include "http.h"
#include "musicapi.h"
#include "text.h"

using namespace lirune;
using catalog::CatalogConfig;
using catalog::CatalogService;
namespace fs = std::filesystem;

namespace {

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::path demo = test::demoLibrary();
        ASSERT_FALSE(demo.empty());
        music = dir.path() / "music";
        fs::create_directories(music / "a");
        // A small library of its own that the test may change.
        for (const char* f : {"林小雨/雨季/01 晴天娃娃.mp3", "林小雨/雨季/01 晴天娃娃.lrc", "陈大山/红豆冰.mp3",
                              "Highway Band/Road Trip.mp3", "Mia Chen/Lonely Night.ogg"}) {
            fs::create_directories((music / f).parent_path());
            fs::copy_file(demo / f, music / f);
        }
        config.musicDir = music.string();
        config.port = 0;
        config.bindAddress = "127.0.0.1";
        config.dbPath = (dir.path() / "catalog.sqlite").string();
        config.log = [this](const std::string& line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        };
        demoDir = demo;
    }

    void start()
    {
        ASSERT_TRUE(service.start(config)) << service.lastError();
        api = std::make_unique<MusicApi>("http://127.0.0.1:" + std::to_string(service.port()));
    }

    std::string idOf(const std::string& name)
    {
        for (const auto& s : api->SearchSongs(name, 0))
            if (s.name == name)
                return s.id;
        return {};
    }

    size_t logLinesWith(const std::string& text)
    {
        std::lock_guard lock(logMutex);
        return std::count_if(log.begin(), log.end(), [&](const auto& l) { return l.find(text) != std::string::npos; });
    }

    test::TempDir dir;
    fs::path music;
    fs::path demoDir;
    CatalogConfig config;
    CatalogService service;
    std::unique_ptr<MusicApi> api;
    std::mutex logMutex;
    std::vector<std::string> log;
};

TEST_F(ScanTest, RescanTouchesOnlyWhatChanged)
{
    start();
    ASSERT_EQ(service.trackCount(), 4u);
    std::string sunny = idOf("晴天娃娃"), beans = idOf("红豆冰"), road = idOf("Road Trip"),
                night = idOf("Lonely Night");
    ASSERT_FALSE(sunny.empty());

    // Nothing changed: nothing is read.
    auto same = service.rescan();
    ASSERT_TRUE(same);
    EXPECT_EQ(same->read, 0u);
    EXPECT_EQ(same->files, 4u);

    // Added, replaced by another song, deleted, broken, and new lyrics.
    fs::copy_file(demoDir / "山田花子/桜の道.mp3", music / "a/桜の道.mp3");
    fs::copy_file(demoDir / "老歌手/童年.mp3", music / "陈大山/红豆冰.mp3", fs::copy_options::overwrite_existing);
    fs::remove(music / "Highway Band/Road Trip.mp3");
    std::ofstream(music / "a/broken.mp3") << std::string(5000, 'x');
    std::ofstream(music / "Mia Chen/Lonely Night.lrc") << "[00:02.00]A new line from a file\n";

    auto changed = service.rescan();
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->files, 5u);
    EXPECT_EQ(changed->added, 1u);
    EXPECT_EQ(changed->updated, 2u); // the replaced file and the one with a new lyric file
    EXPECT_EQ(changed->removed, 1u);
    EXPECT_EQ(changed->skipped, 1u);
    EXPECT_EQ(changed->read, 4u);
    EXPECT_EQ(service.trackCount(), 4u);
    EXPECT_EQ(logLinesWith("broken.mp3"), 1u);

    EXPECT_EQ(idOf("晴天娃娃"), sunny); // untouched, same id
    EXPECT_EQ(idOf("童年"), beans);     // the same file with new content keeps its id
    EXPECT_TRUE(idOf("红豆冰").empty());
    EXPECT_FALSE(idOf("桜の道").empty());
    EXPECT_EQ(api->GetSongUrl(road), "");
    EXPECT_EQ(api->GetSongUrl(night).empty(), false);
    std::string lyric = TextBetween(HttpRequest(api->baseUrl() + "/lyric?id=" + night), ",\"lyric\":\"", "\"},");
    EXPECT_EQ(lyric, "[00:02.00]A new line from a file\\n"); // the .lrc file wins over embedded lyrics

    // Again: nothing read, the broken file is not reported twice.
    auto again = service.rescan();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->read, 0u);
    EXPECT_EQ(again->skipped, 1u);
    EXPECT_EQ(logLinesWith("broken.mp3"), 1u);

    // A forced rescan reads everything again and keeps every id.
    auto forced = service.rescan(true);
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->read, 5u);
    EXPECT_EQ(idOf("晴天娃娃"), sunny);
}

TEST_F(ScanTest, RestartReusesTheIndexAndAMissingFolderKeepsIt)
{
    start();
    std::string sunny = idOf("晴天娃娃");
    service.stop();
    EXPECT_FALSE(service.isRunning());

    start(); // incremental: the index from the first run is kept
    EXPECT_EQ(idOf("晴天娃娃"), sunny);
    EXPECT_EQ(logLinesWith("新增 0，更新 0，删除 0"), 1u);

    fs::rename(music, dir.path() / "elsewhere");
    EXPECT_FALSE(service.rescan()); // a vanished folder (an unmounted disk) empties nothing
    EXPECT_EQ(service.trackCount(), 4u);
    EXPECT_EQ(idOf("晴天娃娃"), sunny);
    service.stop();

    EXPECT_FALSE(service.start(config));
    EXPECT_NE(service.lastError().find(music.string()), std::string::npos);
    config.scan = false; // serving the index as it is needs no folder
    start();
    EXPECT_EQ(service.trackCount(), 4u);
}

TEST_F(ScanTest, ABusyPortIsAClearError)
{
    start();
    CatalogService second;
    CatalogConfig c = config;
    c.port = service.port();
    c.dbPath = (dir.path() / "second.sqlite").string();
    EXPECT_FALSE(second.start(c));
    EXPECT_NE(second.lastError().find(std::to_string(service.port())), std::string::npos);
    EXPECT_FALSE(api->SearchSongs("晴天", 0).empty()); // the first one still serves
}

} // namespace
