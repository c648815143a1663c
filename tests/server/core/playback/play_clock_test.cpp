#include <gtest/gtest.h>

#include "fake_audio_engine.h"
#include "server/core/playback/play_clock.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;

namespace {

// The room's player over the fake engine and a clock the test moves: the
// readings are whatever the engine says, the time whatever `nowMs` is.
class PlayClockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto e = std::make_unique<FakeAudioEngine>();
        engine = e.get();
        engine->durations["a.mp3"] = 200;
        engine->durations["b.mp3"] = 100;
        player = std::make_unique<AudioPlayer>(std::move(e));
        ASSERT_TRUE(player->InitDevice());
        clock = std::make_unique<PlayClock>(*player, [this] { return channel; }, [this] { return nowMs; });
        QObject::connect(clock.get(), &PlayClock::moved, [this](bool songChanged) { moves.push_back(songChanged); });
    }

    void start(const std::string& source)
    {
        channel = player->CreateStream({}, {}, source);
        player->PlayChannel(channel, false);
        clock->check();
    }
    // The song plays on for `ms` as the player reads it (`readingError`
    // seconds off the truth at the end), then the clock looks.
    void play(double ms, double readingError = 0)
    {
        nowMs += ms;
        truth += ms / 1000;
        engine->seek(truth + readingError);
        clock->check();
    }
    double anchorError() const { return clock->positionAt(nowMs) - truth; }
    int songChanges() const
    {
        int n = 0;
        for (bool changed : moves)
            n += changed;
        return n;
    }

    FakeAudioEngine* engine = nullptr;
    std::unique_ptr<AudioPlayer> player;
    std::unique_ptr<PlayClock> clock;
    std::vector<bool> moves; // each restatement: whether the song changed
    ChannelHandle channel = 0;
    double nowMs = 1000000;
    double truth = 0;
};

TEST_F(PlayClockTest, ASongStartsAsANewSongPlayingFromItsStart)
{
    start("a.mp3");
    EXPECT_EQ(songChanges(), 1);
    EXPECT_EQ(clock->snapshot().song, channel);
    EXPECT_TRUE(clock->snapshot().playing);
    EXPECT_EQ(clock->snapshot().position, 0);
    EXPECT_EQ(clock->snapshot().at, nowMs);
    EXPECT_EQ(clock->snapshot().duration, 200);
    EXPECT_EQ(clock->source(), "a.mp3");
}

// The readings jitter by ±15 ms; the anchor runs on with the clock instead
// of following each, and is restated only every two seconds.
TEST_F(PlayClockTest, TheAnchorIgnoresTheJitterOfReadings)
{
    start("a.mp3");
    moves.clear();
    const double jitter[] = {0.015, -0.012, 0.004, -0.015, 0.010, 0.0, -0.008, 0.013, -0.004, 0.006};
    double worst = 0;
    for (int i = 0; i < 60; ++i) {
        play(100, jitter[i % 10]);
        worst = std::max(worst, std::abs(anchorError()));
    }
    EXPECT_LT(worst, 0.005);
    EXPECT_LE(moves.size(), 4u); // six seconds: three restatements, and a drift step at most
}

TEST_F(PlayClockTest, AnAnchorThatDriftsFromThePlayerFollowsItWithinASecond)
{
    start("a.mp3");
    // The output's clock runs 1 % fast against ours.
    for (int i = 0; i < 50; ++i) {
        nowMs += 100;
        truth += 0.101;
        engine->seek(truth);
        clock->check();
    }
    EXPECT_LT(std::abs(anchorError()), 0.012);
}

TEST_F(PlayClockTest, SeekPauseResumeAndSkipAreRestatedAtOnce)
{
    start("a.mp3");
    play(1000);
    moves.clear();

    truth = 120; // a seek
    play(100);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NEAR(clock->snapshot().position, 120.1, 1e-9);
    EXPECT_EQ(clock->snapshot().at, nowMs);

    player->PauseChannel(channel);
    nowMs += 50;
    clock->check();
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_FALSE(clock->snapshot().playing);
    nowMs += 5000;
    EXPECT_NEAR(clock->positionAt(nowMs), 120.1, 1e-9); // a paused song stays where it is

    player->PlayChannel(channel, false);
    clock->check();
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_TRUE(clock->snapshot().playing);
    EXPECT_EQ(clock->snapshot().at, nowMs);

    player->StopChannel(channel); // a skip: the song stops, the next one starts
    clock->check();
    EXPECT_FALSE(clock->snapshot().playing);
    const ChannelHandle before = channel;
    start("b.mp3");
    EXPECT_EQ(songChanges(), 1);
    EXPECT_NE(clock->snapshot().song, before);
    EXPECT_EQ(clock->source(), "b.mp3");
    EXPECT_EQ(clock->snapshot().duration, 100);
}

TEST_F(PlayClockTest, ASteadySongIsRestatedAtLeastEveryTwoSeconds)
{
    start("a.mp3");
    moves.clear();
    double last = nowMs;
    double longest = 0;
    for (int i = 0; i < 100; ++i) {
        const size_t before = moves.size();
        play(100);
        if (moves.size() > before) {
            longest = std::max(longest, nowMs - last);
            last = nowMs;
        }
    }
    EXPECT_LE(longest, 2000);
    EXPECT_GE(moves.size(), 5u);
}

} // namespace
