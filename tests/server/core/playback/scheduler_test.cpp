// The scheduler over the fake engine and a recording room: when songs
// start, what the progress ticks tell the room, and the operator's actions
// on the song now playing.
#include "protocol/commands.h"
#include "tests/server/core/playback/playback_parts.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;
using namespace std::chrono_literals;

using SchedulerTest = PlaybackParts;

TEST_F(SchedulerTest, ARequestOnAnIdleWatchStartsAtOnceAndTheNextFollowsTheEnd)
{
    addSong("1", 5.0);
    addSong("2", 5.0);
    scheduler.apply(Scheduler::Preset::Watch);
    request("甲", "A", "1");
    scheduler.requestArrived();
    EXPECT_TRUE(starter.inFlight());
    EXPECT_EQ(scheduler.mode(), Scheduler::Mode::Requested);
    EXPECT_EQ(scheduler.progressTimer()->interval(), 100);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(playing());

    // While a song plays a new request waits for it.
    request("乙", "B", "2");
    scheduler.requestArrived();
    EXPECT_FALSE(starter.inFlight());
    EXPECT_EQ(songs->fetches, 1);

    // Played to its end, the next row starts without waiting for a tick.
    scheduler.requestTimer()->stop();
    engine->playToEnd();
    ASSERT_TRUE(waitFor([&] { return engine->loads.size() == 2 && !starter.inFlight(); }));
    EXPECT_EQ(engine->lastSource(), "song-2");
    EXPECT_TRUE(queue.isEmpty());
}

TEST_F(SchedulerTest, ProgressTicksTellTheRoomTheProgressTimeAndLyricLine)
{
    addSong("1", 5.0, "[00:01.00]第一句\\n[00:02.00]第二句\\n");
    addSong("2", 10.0, "no stamps");
    request("甲", "A", "1");
    scheduler.PlayNow(0);
    ASSERT_TRUE(settled());
    scheduler.progressTimer()->stop();
    scheduler.requestTimer()->stop();

    engine->play(2.0);
    scheduler.RequestProgressTick();
    EXPECT_EQ(room.progressValues.back(), "231"); // 2 s of 5 on the 578 scale, whole units
    EXPECT_EQ(room.timeValues.back(), "00:02 | 00:05");
    ASSERT_FALSE(room.of(cmd::kLyricChanged).empty());
    EXPECT_EQ(room.of(cmd::kLyricChanged).back().text(), "第二句");
    EXPECT_EQ(now.lyricLine, "第二句");
    EXPECT_EQ(now.timeText, "00:02 | 00:05");
    EXPECT_EQ(now.sliderPos, 400);

    // At the end the numbers are full, the view is cleared and the tick stops.
    scheduler.progressTimer()->start(100);
    engine->playToEnd();
    scheduler.RequestProgressTick();
    EXPECT_EQ(room.progressValues.back(), "578");
    EXPECT_EQ(room.timeValues.back(), "00:05 | 00:05");
    EXPECT_EQ(now.timeText, "00:00 | 00:00");
    EXPECT_EQ(now.sliderPos, 0);
    EXPECT_FALSE(scheduler.progressTimer()->isActive());

    // Lyrics without time stamps do not scroll; random play counts to 400.
    request("甲", "B", "2");
    scheduler.PlayNow(0);
    ASSERT_TRUE(settled());
    scheduler.progressTimer()->stop();
    const size_t lyricLines = room.of(cmd::kLyricChanged).size();
    engine->play(5.0);
    scheduler.RandomProgressTick();
    EXPECT_EQ(room.progressValues.back(), "200");
    EXPECT_EQ(now.lyricLine, "当前歌词不支持滚动.");
    EXPECT_EQ(room.of(cmd::kLyricChanged).size(), lyricLines);
}

TEST_F(SchedulerTest, SkipPauseResumeAndSeekActOnTheSongNowPlaying)
{
    addSong("1", 60.0);
    addSong("2", 60.0);
    request("甲", "A", "1");
    scheduler.PlayNow(0);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(playing());

    // Nothing to move on to: a skip leaves the song, playing or paused.
    scheduler.SkipSong();
    EXPECT_EQ(state(), AudioEngine::State::Playing);
    scheduler.PauseSong();
    EXPECT_TRUE(starter.paused());
    EXPECT_EQ(state(), AudioEngine::State::Paused);
    scheduler.SkipSong();
    EXPECT_TRUE(starter.paused());
    EXPECT_EQ(state(), AudioEngine::State::Paused);
    scheduler.ResumeSong();
    EXPECT_FALSE(starter.paused());
    EXPECT_EQ(state(), AudioEngine::State::Playing);

    // A seek lands where asked, and the room hears the new progress at once.
    scheduler.SeekSong(500);
    EXPECT_DOUBLE_EQ(engine->position(), 30.0);
    EXPECT_EQ(room.progressValues.back(), "289");
    EXPECT_EQ(room.timeValues.back(), "00:30 | 01:00");

    // With a row waiting the song stops and the row follows on the next tick.
    request("乙", "B", "2");
    scheduler.SkipSong();
    EXPECT_EQ(scheduler.mode(), Scheduler::Mode::Requested);
    EXPECT_EQ(state(), AudioEngine::State::Stopped);
    ASSERT_TRUE(waitFor([&] { return engine->loads.size() == 2 && !starter.inFlight(); }));
    EXPECT_EQ(engine->lastSource(), "song-2");
}

TEST_F(SchedulerTest, EachLyricLineGoesOutOnceAndASeekOrANewSongTellsItAgain)
{
    addSong("1", 20.0, R"([00:01.00]一\n[00:03.00]二\n[00:03.50]二半\n[00:06.00]\n[00:08.00]三\n)");
    request("甲", "A", "1");
    scheduler.PlayNow(0);
    ASSERT_TRUE(settled());
    scheduler.progressTimer()->stop();
    scheduler.requestTimer()->stop();
    auto lines = [&] {
        std::vector<std::string> out;
        for (const auto& s : room.of(cmd::kLyricChanged))
            out.push_back(s.text());
        return out;
    };
    using Lines = std::vector<std::string>;

    // Ten ticks a second for nine seconds: each line once, on its second;
    // the empty line at 6 s sends nothing and keeps "二半" showing.
    for (int tick = 0; tick < 90; ++tick) {
        scheduler.RequestProgressTick();
        engine->play(0.1);
    }
    EXPECT_EQ(lines(), (Lines{"一", "二半", "三"}));
    EXPECT_EQ(now.roomLyricLine, "三");
    EXPECT_EQ(now.lyricLine, "三");

    // Paused on a line's second: nothing more.
    scheduler.PauseSong();
    for (int tick = 0; tick < 5; ++tick)
        scheduler.RequestProgressTick();
    EXPECT_EQ(lines().size(), 3u);
    scheduler.ResumeSong();

    // A seek tells the line sung where it lands, between stamps or on one,
    // also when it is the line shown already; before the first line there
    // is none to tell.
    struct Seek {
        int permille;
        const char* line; // nullptr: nothing sent
    } seeks[] = {{200, "二半"}, {150, "二半"}, {25, nullptr}, {450, "三"}, {450, "三"}};
    for (const Seek& s : seeks) {
        SCOPED_TRACE(s.permille);
        const size_t before = lines().size();
        scheduler.SeekSong(s.permille);
        scheduler.RequestProgressTick(); // the same second: no repeat
        if (s.line) {
            ASSERT_EQ(lines().size(), before + 1);
            EXPECT_EQ(lines().back(), s.line);
            EXPECT_EQ(now.roomLyricLine, s.line);
        } else {
            EXPECT_EQ(lines().size(), before);
        }
    }

    // The same song again: clients show its title, then hear its lines anew.
    request("甲", "A", "1");
    scheduler.PlayNow(0);
    ASSERT_TRUE(settled());
    scheduler.progressTimer()->stop();
    EXPECT_EQ(now.roomLyricLine, "");
    const size_t before = lines().size();
    engine->play(1.2);
    scheduler.RequestProgressTick();
    ASSERT_EQ(lines().size(), before + 1);
    EXPECT_EQ(lines().back(), "一");
}
