/*
 * One TestCatalog serves the whole suite, and its api address and title-to-id map are copied into
 * statics. Each test gets a fresh ServerCore built from coreOptions in its own temporary folder.
 * Derived fixtures can override speed and radioApi to change those options. Tests add members
 * through joined, queue songs by title through request, and read the engine state of the starter's
 * channel through state.
 */
#pragma once
// The real server core playing from the real catalogue service over a small
// generated library, silently and faster than real time.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "server/core/operator_actions.h"
#include "server/core/playback/scheduler.h"
#include "server/core/playback/song_starter.h"
#include "server/core/room/dispatcher.h"
#include "server/core/server_core.h"
#include "server/core/server_settings.h"
#include "test_client.h"
#include "tests/server/test_catalog.h"
#include "wait.h"

namespace lirune::test {

using namespace lirune::server;

class PlaybackFixture : public ::testing::Test {
protected:
    static inline TestCatalog* s_catalog = nullptr;
    static inline std::string s_api;
    // title -> catalogue id
    static inline std::map<std::string, std::string> s_ids;

    static std::vector<TestSong> songs()
    {
        return {
            {"qingtian.mp3", "晴天", "周某", "叶惠美", 5.0,
             "[ti:晴天]\n[00:01.00]第一句\n[00:02.50]第二句\n[00:03.20]第三句\n[00:04.90]\n"},
            {"b.mp3", "Song B", "Ann/Ben", "Album B", 4.0, ""},
            {"c.mp3", "Song C", "Cat", "Album C", 4.0, "[00:01.00]C one\n"},
            {"long.mp3", "长歌", "某乐队", "长专辑", 30.0, ""},
        };
    }

    static void SetUpTestSuite()
    {
        s_catalog = new TestCatalog;
        // A failed start aborts the suite setup and reports the catalogue's own error text.
        ASSERT_TRUE(s_catalog->start(songs())) << s_catalog->error;
        s_api = s_catalog->api;
        s_ids = s_catalog->ids;
    }
    static void TearDownTestSuite() { delete s_catalog; }

    QTemporaryDir dir;
    std::unique_ptr<ServerCore> core;

    // Passed as the third field of the audio options; four unless a derived fixture overrides it.
    virtual double speed() const { return 4.0; }
    virtual std::string radioApi() const { return s_api; }

    // A core on the fixture's folder, silent, on the test catalogue.
    ServerCore::Options coreOptions()
    {
        ServerCore::Options o;
        o.configDir = dir.path();
        // Port 0 leaves the choice to the system; joined reads the bound port back through
        // boundPort.
        o.port = 0;
        o.audio = {"null", false, speed()};
        o.musicApiBase = s_api;
        o.radioApiBase = radioApi();
        return o;
    }

    void SetUp() override
    {
        core = std::make_unique<ServerCore>(coreOptions());
        core->initialize();
        core->settings()->setIntervalText("0");
        ASSERT_TRUE(core->isRunning());
    }

    std::unique_ptr<TestClient> joined(const std::string& nickname)
    {
        auto c = std::make_unique<TestClient>();
        EXPECT_TRUE(c->connect(core->boundPort()));
        c->join(nickname);
        // Returns only after the client's first 谁登陆了 arrives, so the join has been handled.
        EXPECT_TRUE(waitFor([&] { return c->count("谁登陆了") >= 1; }));
        return c;
    }

    void request(TestClient& c, const std::string& nick, const std::string& title, const std::string& artist)
    {
        // at throws for a title not in songs(), so only those four titles can be requested.
        c.requestSong(nick, title, artist, s_ids.at(title));
    }

    AudioEngine::State state() { return core->player()->ChannelState(core->starter()->channel()); }
};

} // namespace lirune::test
