/*
 * Exercises AudioPlayer on a null output device with a four-second tone MP3 made once per suite in
 * a temporary directory. The tests cover handle 0 for nothing to play, play, pause, resume, seek
 * and stop, the live position between engine reports, the end of a stream, a new stream replacing
 * the old, in-memory and broken sources, and playing without a device. Positions and lengths are
 * byte counts converted with BytesToSeconds.
 */
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

#include "server/core/audio/audio_player.h"
#include "test_audio.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;
using namespace std::chrono_literals;

namespace {

class AudioPlayerTest : public ::testing::Test {
protected:
    // Shared by every test of the suite; deleting it in TearDownTestSuite removes the directory
    // and the tone.
    static inline QTemporaryDir* dir = nullptr;
    static inline QString tone;
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        tone = dir->filePath("tone.mp3");
        ASSERT_TRUE(makeToneMp3(tone, 4.0));
    }
    static void TearDownTestSuite() { delete dir; }

    // Real time, silent: positions mean what they say.
    std::unique_ptr<AudioPlayer> makePlayer(bool untimed = false)
    {
        auto p = std::make_unique<AudioPlayer>();
        // "null" output with untimed off plays in real time, so byte positions follow the clock.
        p->setOutputOptions({"null", untimed, 1.0});
        EXPECT_TRUE(p->InitDevice());
        return p;
    }
    // Gives tests access to the player's byte-to-seconds conversion through the fixture.
    static double seconds(const AudioPlayer& p, ChannelHandle h, uint64_t bytes) { return p.BytesToSeconds(h, bytes); }
};

} // namespace

TEST_F(AudioPlayerTest, NothingToPlayGivesHandleZeroAndZeroIsHarmless)
{
    auto p = makePlayer();
    // No source, or three empty ones, gives handle 0.
    EXPECT_EQ(p->CreateStream(), 0u);
    EXPECT_EQ(p->CreateStream("", "", ""), 0u);
    EXPECT_EQ(p->ChannelState(0), AudioEngine::State::Stopped);
    p->PlayChannel(0, false);
    p->PauseChannel(0);
    p->StopChannel(0);
    p->SetChannelPosition(0, 1000);
    EXPECT_EQ(p->ChannelPosition(0), 0u);
    EXPECT_EQ(p->ChannelLength(0), 0u);
    // With no channel the conversion still works: 176400 × 3 bytes reads as 3.0 s, so 176400 bytes
    // count as one second.
    EXPECT_DOUBLE_EQ(p->BytesToSeconds(0, 176400 * 3), 3.0);
}

TEST_F(AudioPlayerTest, PlayPauseResumeSeekAndStop)
{
    auto p = makePlayer();
    const ChannelHandle h = p->CreateStream(tone.toStdString());
    ASSERT_NE(h, 0u);
    p->PlayChannel(h, false);
    ASSERT_TRUE(waitFor([&] { return p->ChannelState(h) == AudioEngine::State::Playing && p->ChannelLength(h) > 0; }));
    EXPECT_NEAR(seconds(*p, h, p->ChannelLength(h)), 4.0, 0.1);
    // The length is a whole multiple of 4 bytes.
    EXPECT_EQ(p->ChannelLength(h) % 4, 0u);

    ASSERT_TRUE(waitFor([&] { return p->ChannelPosition(h) > 0; }));
    p->PauseChannel(h);
    ASSERT_TRUE(waitFor([&] { return p->ChannelState(h) == AudioEngine::State::Paused; }));
    // waitFor with a predicate that never holds is a plain wait of the given time.
    waitFor([] { return false; }, 300ms);
    const uint64_t paused = p->ChannelPosition(h);
    waitFor([] { return false; }, 300ms);
    // Paused: the position holds (a late report of the last buffered frames aside).
    EXPECT_NEAR(double(p->ChannelPosition(h)), double(paused), 0.05 * AudioPlayer::kBytesPerSecond);

    p->PlayChannel(h, false); // resume, not restart
    ASSERT_TRUE(waitFor([&] { return p->ChannelState(h) == AudioEngine::State::Playing; }));
    ASSERT_TRUE(waitFor([&] { return p->ChannelPosition(h) > paused; }));
    EXPECT_GE(p->ChannelPosition(h), paused);

    // Seeking to half the length reads about 2.0 s at once; after 200 ms of play it must still be
    // within 0.5 s.
    p->SetChannelPosition(h, p->ChannelLength(h) / 2);
    EXPECT_NEAR(seconds(*p, h, p->ChannelPosition(h)), 2.0, 0.05);
    waitFor([] { return false; }, 200ms);
    EXPECT_NEAR(seconds(*p, h, p->ChannelPosition(h)), 2.0, 0.5);

    p->StopChannel(h);
    EXPECT_EQ(p->ChannelState(h), AudioEngine::State::Stopped);
    p->PlayChannel(h, false); // a stopped channel stays stopped
    waitFor([] { return false; }, 100ms);
    EXPECT_EQ(p->ChannelState(h), AudioEngine::State::Stopped);
}

// Listeners elsewhere follow the live position: it runs with the clock
// between the engine's reports, where the reported position stands still.
TEST_F(AudioPlayerTest, TheLivePositionRunsWithTheClockBetweenReports)
{
    auto p = makePlayer();
    const ChannelHandle h = p->CreateStream(tone.toStdString());
    p->PlayChannel(h, false);
    // Waits until the live position passes 0.3 s, so the stream is really running.
    ASSERT_TRUE(waitFor([&] { return p->ChannelState(h) == AudioEngine::State::Playing && p->livePosition(h) > 0.3; }));
    // A handle the player does not know gives 0.
    EXPECT_EQ(p->livePosition(h + 1), 0);
    const auto t0 = std::chrono::steady_clock::now();
    const double live0 = p->livePosition(h);
    const uint64_t reported = p->ChannelPosition(h);
    // No events are handled meanwhile: only time passes.
    std::this_thread::sleep_for(300ms);
    const double live1 = p->livePosition(h);
    const double passed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The reported position stays put during the sleep, while the live one moves with wall time to
    // within 0.06 s.
    EXPECT_EQ(p->ChannelPosition(h), reported);
    EXPECT_NEAR(live1 - live0, passed, 0.06);

    p->PauseChannel(h);
    ASSERT_TRUE(waitFor([&] { return p->ChannelState(h) == AudioEngine::State::Paused; }));
    // Waits after the pause so that late reports have settled before the live position is sampled.
    waitFor([] { return false; }, 200ms);
    const double still = p->livePosition(h);
    std::this_thread::sleep_for(200ms);
    EXPECT_NEAR(p->livePosition(h), still, 0.005);
}

TEST_F(AudioPlayerTest, AnEndedStreamIsStoppedWithPositionEqualToLength)
{
    auto p = makePlayer(true); // untimed: plays as fast as it decodes
    const ChannelHandle h = p->CreateStream(tone.toStdString());
    p->PlayChannel(h, false);
    ASSERT_TRUE(waitFor([&] { return p->ChannelLength(h) > 0 && p->ChannelState(h) == AudioEngine::State::Stopped; }));
    // Whole seconds are compared first, then the byte counts exactly.
    EXPECT_EQ(static_cast<int>(seconds(*p, h, p->ChannelPosition(h))),
              static_cast<int>(seconds(*p, h, p->ChannelLength(h))));
    EXPECT_EQ(p->ChannelPosition(h), p->ChannelLength(h));
}

TEST_F(AudioPlayerTest, ANewStreamReplacesTheOldOne)
{
    auto p = makePlayer();
    const ChannelHandle first = p->CreateStream(tone.toStdString());
    p->PlayChannel(first, false);
    ASSERT_TRUE(waitFor([&] { return p->ChannelState(first) == AudioEngine::State::Playing; }));
    // Creating the second stream stops the first at once, before the second plays.
    const ChannelHandle second = p->CreateStream(tone.toStdString());
    EXPECT_NE(second, first);
    EXPECT_EQ(p->ChannelState(first), AudioEngine::State::Stopped);
    p->PlayChannel(second, false);
    ASSERT_TRUE(waitFor([&] { return p->ChannelState(second) == AudioEngine::State::Playing; }));
    // The old source's end does not end the new one.
    waitFor([] { return false; }, 300ms);
    EXPECT_EQ(p->ChannelState(second), AudioEngine::State::Playing);
}

TEST_F(AudioPlayerTest, MemoryBlocksAndBrokenSources)
{
    auto p = makePlayer();
    QFile f(tone);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The second argument is the encoded file held in memory.
    const ChannelHandle mem = p->CreateStream("", bytes.toStdString());
    ASSERT_NE(mem, 0u);
    p->PlayChannel(mem, false);
    ASSERT_TRUE(
        waitFor([&] { return p->ChannelState(mem) == AudioEngine::State::Playing && p->ChannelLength(mem) > 0; }));
    EXPECT_NEAR(seconds(*p, mem, p->ChannelLength(mem)), 4.0, 0.1);

    // Unreachable or not audio: a channel that soon reads stopped.
    for (const std::string& url :
         {std::string("http://127.0.0.1:9/nothing.mp3"), (dir->filePath("missing.mp3")).toStdString()}) {
        const ChannelHandle bad = p->CreateStream("", "", url);
        ASSERT_NE(bad, 0u) << url;
        p->PlayChannel(bad, false);
        EXPECT_TRUE(waitFor([&] { return p->ChannelState(bad) == AudioEngine::State::Stopped; }, 20s)) << url;
    }
}

TEST_F(AudioPlayerTest, WithoutTheDeviceNothingPlays)
{
    AudioPlayer p;
    // Before InitDevice no stream can be created.
    EXPECT_EQ(p.CreateStream(tone.toStdString()), 0u);
    p.setOutputOptions({"null", false, 1.0});
    ASSERT_TRUE(p.InitDevice());
    const ChannelHandle h = p.CreateStream(tone.toStdString());
    EXPECT_NE(h, 0u);
    // Freeing the device leaves the channel stopped.
    p.FreeDevice();
    EXPECT_EQ(p.ChannelState(h), AudioEngine::State::Stopped);
}
