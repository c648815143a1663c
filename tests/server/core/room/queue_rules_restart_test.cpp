// The queue rules in the real core playing from the real catalogue: the
// rules and the cool-down's memory outlive a restart through room.json, the
// refusal reaches the requester's own connection, and the operator's own
// actions are not subject to the rules.
#include <QFile>

#include "server/core/config/sys_ini.h"
#include "server/core/room/room_state.h"
#include "tests/server/playback_fixture.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;

namespace {

constexpr qint64 kMinute = 60 * 1000;

class QueueRulesRestartTest : public PlaybackFixture {
protected:
    qint64 wall = 1'750'000'000'000;

    void SetUp() override { start(); }

    // A core on the fixture's folder, with sys.ini's values as the program
    // reads them at start-up.
    void start()
    {
        ServerCore::Options o = coreOptions();
        o.wallClock = [this] { return wall; };
        if (const SysIni ini = SysIni::load(sysIniPath(dir.path())); ini.exists)
            o.saved = ini.values();
        core = std::make_unique<ServerCore>(o);
        core->initialize();
        core->settings()->setIntervalText("0");
        ASSERT_TRUE(core->isRunning());
    }
    // The core exits (writing its files); `meanwhile` runs before the next starts.
    void restart(const std::function<void()>& meanwhile = {})
    {
        core->ExitServer();
        core.reset();
        if (meanwhile)
            meanwhile();
        start();
    }
    // The chat lines a client got in the room's name.
    static std::vector<std::string> roomLines(TestClient& c, const QString& groupName)
    {
        std::vector<std::string> out;
        for (const auto& m : c.of("收到信息"))
            if (const auto f = m.fields(); f.size() == 3 && f[0].empty() && f[1] == groupName.toStdString())
                out.push_back(f[2]);
        return out;
    }
    // Plays 晴天 for `c` to its end.
    void playQingtian(TestClient& c)
    {
        request(c, "A", "晴天", "周某");
        ASSERT_TRUE(waitFor([&] {
            return core->starter()->currentSong() && core->starter()->currentSong()->entry.songName() == "晴天";
        }));
        ASSERT_TRUE(waitFor([&] { return state() == AudioEngine::State::Stopped; }, std::chrono::seconds(20)));
    }
};

} // namespace

TEST_F(QueueRulesRestartTest, TheCooldownAndTheRulesOutliveARestart)
{
    core->actions()->setNoDuplicates(true);
    ASSERT_TRUE(core->actions()->setQueueLimit(OperatorActions::QueueLimit::ReplayCooldownMinutes, "30").ok());
    ASSERT_TRUE(core->actions()->setQueueLimit(OperatorActions::QueueLimit::WaitingPerUser, "3").ok());
    {
        auto a = joined("A");
        playQingtian(*a);
    }
    const QueueRuleSettings expected{.noDuplicates = true, .maxWaitingPerUser = 3, .replayCooldownMinutes = 30};

    wall += 12 * kMinute;
    restart();
    EXPECT_EQ(core->settings()->queueRules(), expected);
    const RoomState saved = RoomStateFile::load(core->roomFilePath()).state;
    EXPECT_EQ(saved.rules, expected);
    ASSERT_EQ(saved.recent.size(), 1u);
    EXPECT_EQ(saved.recent[0].name, "晴天");
    EXPECT_EQ(saved.recent[0].finishedAtMs, wall - 12 * kMinute);

    auto a = joined("A");
    auto b = joined("B");
    request(*a, "A", "晴天", "周某");
    const QString group = core->settings()->groupName();
    ASSERT_TRUE(waitFor([&] { return !roomLines(*a, group).empty(); }));
    EXPECT_EQ(roomLines(*a, group), std::vector<std::string>{"《晴天》12 分钟前刚播放过，请 18 分钟后再点"});
    EXPECT_TRUE(core->logText().contains(QStringLiteral("已拒绝点歌（重播冷却）：A - 晴天")));
    EXPECT_TRUE(core->queue()->isEmpty());
    EXPECT_TRUE(roomLines(*b, group).empty());

    // Without sys.ini the rules come from room.json.
    restart([&] { ASSERT_TRUE(QFile::remove(sysIniPath(dir.path()))); });
    EXPECT_EQ(core->settings()->queueRules(), expected);
    EXPECT_TRUE(core->logText().contains(QStringLiteral("点歌规则取自 room.json")));

    // sys.ini, when there is one, decides as it does for every room setting.
    wall += kMinute;
    restart([&] { ASSERT_TRUE(SysIni::save(sysIniPath(dir.path()), SysIni::Values{})); });
    EXPECT_EQ(core->settings()->queueRules(), QueueRuleSettings{});
    auto c = joined("C");
    request(*c, "C", "晴天", "周某");
    ASSERT_TRUE(waitFor(
        [&] { return core->starter()->currentSong() && core->starter()->currentSong()->entry.requester() == "C"; }));
    EXPECT_TRUE(roomLines(*c, core->settings()->groupName()).empty());
}

// Refusals go to the requester's own connection only; the operator plays,
// deletes and keeps rows the rules would refuse a member.
TEST_F(QueueRulesRestartTest, TheOperatorsActionsAreNotSubjectToTheRules)
{
    auto a = joined("A");
    auto b = joined("B");
    request(*a, "A", "长歌", "某乐队"); // plays: 30 s at four times the speed
    ASSERT_TRUE(waitFor([&] { return core->starter()->currentSong().has_value(); }));
    request(*a, "A", "Song B", "Ann/Ben");
    request(*a, "A", "长歌", "某乐队");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 2; }));

    core->actions()->setNoDuplicates(true);
    core->actions()->setQueueLimit(OperatorActions::QueueLimit::WaitingPerUser, 1);
    request(*a, "A", "Song C", "Cat");     // over A's cap
    request(*b, "B", "Song B", "Ann/Ben"); // waiting already
    const QString group = core->settings()->groupName();
    ASSERT_TRUE(waitFor([&] { return roomLines(*a, group).size() == 1 && roomLines(*b, group).size() == 1; }));
    EXPECT_EQ(roomLines(*a, group), std::vector<std::string>{"你已有 2 首歌在等待，最多 1 首"});
    EXPECT_EQ(roomLines(*b, group), std::vector<std::string>{"《Song B》已在队列中"});
    EXPECT_EQ(core->queue()->size(), 2);

    // The operator plays the second 长歌 now, though the same song plays.
    ASSERT_TRUE(core->actions()->onSong(OperatorActions::SongAction::PlayNow, 1).ok());
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 1 && state() == AudioEngine::State::Playing; }));
    EXPECT_EQ(core->starter()->currentSong()->entry.songName(), "长歌");
    EXPECT_EQ(core->queue()->at(0).songName(), "Song B");
    EXPECT_TRUE(core->actions()->onSong(OperatorActions::SongAction::Delete, 0).ok());
    EXPECT_TRUE(core->queue()->isEmpty());
    // Nobody else heard of the refusals.
    EXPECT_EQ(roomLines(*a, group).size() + roomLines(*b, group).size(), 2u);
}
