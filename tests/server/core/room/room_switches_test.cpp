// The room's two switches with real clients and real playback: the fair
// queue order and the vote to skip.
#include <QRegularExpression>
#include <algorithm>

#include "server/core/playback/scheduler.h"
#include "tests/server/playback_fixture.h"

using namespace lirune;
using namespace lirune::test;
using namespace std::chrono_literals;

namespace {

class RoomSwitches : public PlaybackFixture {
protected:
    // A long song plays, paused: queued requests wait and keep their order.
    void holdQueue(TestClient& c)
    {
        const size_t started = c.count("歌曲播放");
        request(c, "Z", "长歌", "某乐队");
        ASSERT_TRUE(waitFor([&] { return c.count("歌曲播放") > started; }));
        core->scheduler()->PauseSong();
    }
    std::string queueText()
    {
        std::string t;
        for (const QueueEntry& e : core->queue()->rows())
            t += (t.empty() ? "" : " ") + e.songName().toStdString();
        return t;
    }
};

} // namespace

TEST_F(RoomSwitches, FairQueueLetsRequestersTakeTurns)
{
    auto a = joined("A");
    auto b = joined("B");
    auto c = joined("C");
    holdQueue(*a);
    // Each step: who requests which label ("A a1"), "delete N", "leave C",
    // "fair on|off". Labels are song names; only the order is looked at.
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"off: request order", {"fair off", "A a1", "A a2", "B b1"}, "a1 a2 b1"},
        {"on: turns", {"fair on", "A a1", "A a2", "A a3", "B b1", "B b2", "C c1"}, "a1 b1 c1 a2 b2 a3"},
        {"switched on with rows waiting",
         {"fair off", "A a1", "A a2", "B b1", "fair on", "C c1", "A a3"},
         "a1 a2 b1 c1 a3"},
        {"delete in a fair queue", {"fair on", "A a1", "A a2", "B b1", "B b2", "delete 2", "A a3"}, "a1 b1 b2 a3"},
        // "A:Z": A's client names another requester in the request.
        {"a made-up requester name takes no extra turn",
         {"fair on", "A a1", "A:Z a2", "A:Y a3", "B b1"},
         "a1 b1 a2 a3"},
    };
    TestClient* clients[] = {a.get(), b.get(), c.get()};
    for (const Case& k : cases) {
        core->queue()->clear();
        for (const std::string& step : k.steps) {
            const auto space = step.find(' ');
            const std::string verb = step.substr(0, space), arg = step.substr(space + 1);
            if (verb == "fair") {
                core->settings()->setFairQueue(arg == "on");
            } else if (verb == "delete") {
                core->queue()->remove(std::stoi(arg));
            } else {
                const int before = core->queue()->size();
                TestClient* who = clients[verb[0] - 'A'];
                who->requestSong(verb.size() > 2 ? verb.substr(2) : verb, arg, "", "1");
                ASSERT_TRUE(waitFor([&] { return core->queue()->size() == before + 1; })) << k.name;
            }
        }
        EXPECT_EQ(queueText(), k.expected) << k.name;
    }
}

TEST_F(RoomSwitches, FairQueueWithPlayNowAndAUserWhoLeaves)
{
    auto a = joined("A");
    auto b = joined("B");
    auto c = joined("C");
    holdQueue(*a);
    core->settings()->setFairQueue(true);
    auto ask = [&](TestClient& who, const std::string& nick, const std::string& song, const std::string& id = "1") {
        const int before = core->queue()->size();
        who.requestSong(nick, song, "", id);
        ASSERT_TRUE(waitFor([&] { return core->queue()->size() == before + 1; }));
    };
    ask(*a, "A", "a1");
    ask(*a, "A", "长歌", s_ids.at("长歌"));
    ask(*b, "B", "b1");
    ask(*c, "C", "c1");
    ASSERT_EQ(queueText(), "a1 b1 c1 长歌");

    // Play now takes A's second row out; A's next request takes that turn.
    const size_t started = a->count("歌曲播放");
    core->scheduler()->PlayNow(3);
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") > started; }));
    core->scheduler()->PauseSong();
    EXPECT_EQ(a->of("歌曲播放").back().fields().at(1), "长歌");
    EXPECT_EQ(queueText(), "a1 b1 c1");
    ask(*a, "A", "a2");
    EXPECT_EQ(queueText(), "a1 b1 c1 a2");

    // B leaves: B's row stays where it is.
    b->close();
    ASSERT_TRUE(waitFor([&] { return core->users()->size() == 2; }));
    ask(*c, "C", "c2");
    EXPECT_EQ(queueText(), "a1 b1 c1 a2 c2");
    // The users table shows each user's waiting requests.
    EXPECT_EQ(core->dispatcher()->waitingRequests(core->users()->at(0)), QStringList({"a1", "a2"}));

    // Back on a new connection, B is a new requester: a first turn again.
    auto b2 = joined("B");
    ask(*b2, "B", "b2");
    EXPECT_EQ(queueText(), "a1 b1 c1 b2 a2 c2");
}

TEST_F(RoomSwitches, VoteSkipNeedsHalfTheRoomRoundedUp)
{
    for (int users = 1; users <= 4; ++users) {
        SCOPED_TRACE(users);
        std::vector<std::unique_ptr<TestClient>> room;
        for (int i = 0; i < users; ++i)
            room.push_back(joined("U" + std::to_string(users) + std::to_string(i)));
        core->settings()->setAllowSkip(true);
        core->settings()->setVoteSkip(true);
        TestClient& first = *room[0];
        request(first, "U", "长歌", "某乐队");
        ASSERT_TRUE(waitFor([&] { return first.count("歌曲播放") == 1; }));
        request(first, "U", "Song B", "Ann/Ben");
        ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 1; }));

        const int needed = (users + 1) / 2;
        for (int v = 0; v < needed; ++v) {
            const size_t notices = first.count("切歌提示");
            room[static_cast<size_t>(v)]->send("客户端切歌", {"U"});
            ASSERT_TRUE(waitFor([&] { return first.count("切歌提示") > notices; }));
            EXPECT_EQ(first.of("切歌提示")[notices].text(),
                      "投票切歌 " + std::to_string(v + 1) + "/" + std::to_string(needed));
            if (v + 1 < needed)
                EXPECT_NE(state(), AudioEngine::State::Stopped) << "the song plays on until enough votes";
        }
        ASSERT_TRUE(waitFor([&] { return first.lastText("切歌提示") == "当前歌曲已被 大家投票 切掉"; }));
        ASSERT_TRUE(waitFor([&] { return first.count("歌曲播放") == 2; }));
        EXPECT_EQ(first.of("歌曲播放").back().fields().at(1), "Song B");
        EXPECT_TRUE(core->logText().contains(QStringLiteral("投票切歌 %1/%1").arg(needed)));
        // The next room starts from a quiet server.
        core->queue()->clear();
        core->player()->StopChannel(core->starter()->channel());
        room.clear();
        ASSERT_TRUE(waitFor([&] { return core->users()->size() == 0; }));
    }
}

TEST_F(RoomSwitches, AVoteCountsOncePerUserAndSong)
{
    auto a = joined("A");
    auto b = joined("B");
    auto c = joined("C");
    auto d = joined("D");
    core->settings()->setAllowSkip(true);
    core->settings()->setVoteSkip(true);
    request(*a, "A", "长歌", "某乐队");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 1; }));
    request(*a, "A", "长歌", "某乐队");
    request(*a, "A", "Song B", "Ann/Ben");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 2; }));

    a->send("客户端切歌", {"A"});
    a->send("客户端切歌", {"A"}); // again: not counted
    ASSERT_TRUE(waitFor([&] { return core->logText().contains("已投过票"); }));
    ASSERT_TRUE(waitFor([&] { return a->count("切歌提示") == 1; }));
    EXPECT_EQ(a->lastText("切歌提示"), "投票切歌 1/2");
    EXPECT_NE(state(), AudioEngine::State::Stopped);

    // The operator moves on: A's vote was for the song that went.
    core->scheduler()->SkipSong();
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 2; }));
    b->send("客户端切歌", {"B"});
    ASSERT_TRUE(waitFor([&] { return a->count("切歌提示") == 2; }));
    EXPECT_EQ(a->lastText("切歌提示"), "投票切歌 1/2");
    EXPECT_NE(state(), AudioEngine::State::Stopped);
    a->send("客户端切歌", {"A"});
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 3; }));
    EXPECT_EQ(a->of("歌曲播放").back().fields().at(1), "Song B");
}

TEST_F(RoomSwitches, AUserLeavingCanMakeTheVotesEnough)
{
    auto a = joined("A");
    auto b = joined("B");
    auto c = joined("C");
    core->settings()->setAllowSkip(true);
    core->settings()->setVoteSkip(true);
    request(*a, "A", "长歌", "某乐队");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 1; }));
    request(*a, "A", "Song B", "Ann/Ben");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 1; }));

    a->send("客户端切歌", {"A"});
    ASSERT_TRUE(waitFor([&] { return a->count("切歌提示") == 1; }));
    EXPECT_EQ(a->lastText("切歌提示"), "投票切歌 1/2");
    EXPECT_NE(state(), AudioEngine::State::Stopped);
    c.reset();
    // C left without voting: two users, one vote needed, and A's is in.
    ASSERT_TRUE(waitFor([&] { return a->lastText("切歌提示") == "当前歌曲已被 大家投票 切掉"; }))
        << a->lastText("切歌提示");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 2; }));
    EXPECT_EQ(a->of("歌曲播放").back().fields().at(1), "Song B");
}

TEST_F(RoomSwitches, WithoutVotingOrPermissionSkipsWorkAsBefore)
{
    auto a = joined("A");
    auto b = joined("B");
    auto c = joined("C");
    request(*a, "A", "长歌", "某乐队");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 1; }));
    request(*a, "A", "长歌", "某乐队");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 1; }));

    // Voting on, skipping not allowed: the vote is ignored.
    core->settings()->setVoteSkip(true);
    b->send("客户端切歌", {"B"});
    b->send("客户端切歌", {"B"});
    c->send("客户端切歌", {"C"});
    // A chat line after the votes: once both are relayed, the votes were handled.
    b->send("发送信息", {"", "B", "after"});
    c->send("发送信息", {"", "C", "after"});
    // (A also hears that its second song is next: count the relayed lines only.)
    ASSERT_TRUE(waitFor([&] {
        const auto got = a->of("收到信息");
        return std::count_if(got.begin(), got.end(), [](const auto& m) { return m.fields().at(2) == "after"; }) == 2;
    }));
    EXPECT_EQ(a->count("切歌提示"), 0u);
    EXPECT_FALSE(core->logText().contains(QRegularExpression("投票切歌 \\d")));
    EXPECT_NE(state(), AudioEngine::State::Stopped);

    // Voting off, skipping allowed: one client skips at once.
    core->settings()->setAllowSkip(true);
    core->settings()->setVoteSkip(false);
    b->send("客户端切歌", {"B"});
    ASSERT_TRUE(waitFor([&] { return a->lastText("切歌提示") == "当前歌曲已被 B 切掉"; }));
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 2; }));
}
