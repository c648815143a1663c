// A request whose stream address cannot be had, with the real core and real
// clients: the catalogue answers an error, or does not answer in time. The
// row waits for a second try, then leaves, and only its requester is told.
#include <QTcpServer>

#include "tests/server/playback_fixture.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;
using namespace std::chrono_literals;

namespace {

class UnplayableRequest : public PlaybackFixture, public ::testing::WithParamInterface<bool> {
protected:
    // Takes connections and never answers.
    QTcpServer silent;

    bool catalogueHangs() const { return GetParam(); }

    void SetUp() override
    {
        ServerCore::Options o;
        o.configDir = dir.path();
        o.port = 0;
        o.audio.output = "null";
        if (catalogueHangs()) {
            ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
            o.musicApiBase = "http://127.0.0.1:" + std::to_string(silent.serverPort());
        } else {
            o.musicApiBase = s_api;
        }
        o.radioApiBase = o.musicApiBase;
        o.songFetchTimeoutMs = 300;
        core = std::make_unique<ServerCore>(o);
        core->initialize();
        ASSERT_TRUE(core->isRunning());
    }
};

} // namespace

TEST_P(UnplayableRequest, TheRowWaitsForASecondTryThenOnlyItsRequesterHearsWhy)
{
    auto a = joined("甲");
    auto b = joined("乙");
    a->requestSong("甲", "不存在", "无名", catalogueHangs() ? s_ids.at("Song B") : "987654321");

    ASSERT_TRUE(waitFor([&] { return core->logText().contains("无法取得《不存在》的播放地址，稍后重试"); }))
        << core->logText().toStdString();
    ASSERT_EQ(core->queue()->size(), 1) << "the first failure dropped the request";
    EXPECT_EQ(core->queue()->at(0).songName(), "不存在");

    ASSERT_TRUE(waitFor([&] { return a->count("收到信息") == 1; })) << core->logText().toStdString();
    EXPECT_EQ(a->of("收到信息")[0].fields(),
              (std::vector<std::string>{"", "服务端", "《不存在》无法播放：曲库没有给出播放地址，已从已点歌曲中移除"}));
    EXPECT_TRUE(core->logText().contains("甲 点播的《不存在》无法播放"));
    EXPECT_TRUE(waitFor([&] { return b->lastText("已点歌曲").empty() && core->queue()->isEmpty(); }));
    EXPECT_EQ(b->count("收到信息"), 0);
    EXPECT_EQ(b->count("歌曲播放"), 0) << "a song that cannot play was announced";
}

INSTANTIATE_TEST_SUITE_P(Catalogue, UnplayableRequest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Hangs" : "AnswersAnError"; });
