// The desktop's listening along inside this process: a ListenSession plays
// the room's song through libmpv (silent) from the real server's web port
// (listen_room.h). A session behind a relay the test cuts shows that a
// listener whose network drops comes back in step.
#include "listen_room.h"
#include "tcp_relay.h"

using namespace lirune::client;
using namespace lirune::client::test;

namespace {

class ListenSessionTest : public ListenRoomTest {
protected:
    ListenSession::Sample heardNow() override { return session ? session->sample() : ListenSession::Sample{}; }

    ListenSession* session = nullptr;
};

TEST_F(ListenSessionTest, PlaysInStepThroughSeekPauseResumeAndSkip)
{
    ListenSession s({base(), "null", 80});
    std::vector<double> shown;
    QObject::connect(&s, &ListenSession::offsetChanged, [&](std::optional<double> ms) {
        if (ms)
            shown.push_back(*ms);
    });
    followsTheRoomThroughSeekPauseResumeAndSkip([&] {
        session = &s;
        ASSERT_TRUE(s.start());
    });
    EXPECT_FALSE(shown.empty());
    s.stop();
    EXPECT_FALSE(s.running());
}

TEST_F(ListenSessionTest, ResumesInStepAfterTheNetworkDropsThroughASeekAndASongChangeItMissed)
{
    const qint64 first = playNext("Long").value("song").toInteger();
    ASSERT_NE(first, 0);
    lirune::test::TcpRelay relay(webPort);
    ASSERT_TRUE(relay.open());
    ListenSession s({relay.url(), "null", 80});
    session = &s;
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(waitFor([&] { return s.sample().playing && inStep(200); }, 10s)) << "before the drop";

    // The network goes away for 3 s while the room changes, then comes back.
    const auto outage = [&](const std::function<void()>& meanwhile) {
        relay.cut();
        const auto back = std::chrono::steady_clock::now() + 3s;
        meanwhile();
        waitFor([&] { return std::chrono::steady_clock::now() >= back; }, 10s);
        ASSERT_TRUE(relay.open());
    };

    outage([&] {
        room->command("seek 300", "已跳到");
        EXPECT_TRUE(waitFor([&] { return std::abs(state().value("pos").toDouble() - 27) < 3; }, 2s));
    });
    EXPECT_TRUE(waitFor([&] { return s.sample().playing && inStep(200); }, 5s)) << "back after a drop with a seek";
    EXPECT_EQ(s.sample().song, first);

    qint64 next = 0;
    outage([&] { next = playNext("Far").value("song").toInteger(); });
    ASSERT_NE(next, first);
    EXPECT_TRUE(waitFor([&] { return s.sample().song == next && inStep(200); }, 5s))
        << "back after a drop with a song change";
}

} // namespace
