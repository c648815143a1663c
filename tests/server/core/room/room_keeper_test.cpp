// The room kept across a restart of the core: a radio song resumes where it
// was, with its channel and the random switch.
#include "server/core/playback/scheduler.h"
#include "server/core/radio/radio.h"
#include "server/core/room/room_keeper.h"
#include "server/core/room/room_state.h"
#include "tests/server/playback_fixture.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;
using namespace std::chrono_literals;

namespace {

class RoomKeeperTest : public PlaybackFixture {
protected:
    // A second core on the same folder, as after a restart.
    void restart()
    {
        core->ExitServer();
        core.reset();
        ServerCore::Options o;
        o.configDir = dir.path();
        o.port = 0;
        o.audio = {"null", false, speed()};
        o.musicApiBase = s_api;
        o.radioApiBase = s_api;
        core = std::make_unique<ServerCore>(o);
        core->initialize();
        ASSERT_TRUE(core->isRunning());
    }
    double position()
    {
        const ChannelHandle h = core->starter()->channel();
        return core->player()->BytesToSeconds(h, core->player()->ChannelPosition(h));
    }
};

} // namespace

TEST_F(RoomKeeperTest, ARadioSongResumesWithItsChannelAndTheRandomSwitch)
{
    // Another channel than the first, chosen before random play starts.
    int channelRow = -1;
    std::string channel;
    for (size_t i = 0; i < RadioChannels().size() && channelRow < 0; ++i)
        if (*RadioChannels()[i].id && RadioChannels()[i].id != Radio::kDefaultChannel) {
            channelRow = static_cast<int>(i);
            channel = RadioChannels()[i].id;
        }
    ASSERT_GE(channelRow, 0);
    core->actions()->selectRadioChannel(channelRow);
    ASSERT_TRUE(waitFor([&] { return !core->radio()->RadioPlaylist().empty(); }));
    core->settings()->setRandomPlay(true);
    ASSERT_TRUE(waitFor(
        [&] { return core->starter()->currentSong() && state() == AudioEngine::State::Playing && position() > 0.4; }));
    const QString title = core->starter()->currentSong()->entry.songName();
    EXPECT_TRUE(core->starter()->currentSong()->radio);

    restart();
    const RoomState saved = RoomStateFile::load(core->roomFilePath()).state;
    EXPECT_EQ(saved.now.kind, RoomState::NowKind::Radio);
    EXPECT_EQ(saved.radioChannel, channel);
    EXPECT_TRUE(core->logText().contains(QStringLiteral("继续随机播放《%1》").arg(title)))
        << core->logText().toStdString();
    EXPECT_TRUE(core->settings()->randomPlay());
    EXPECT_EQ(core->radio()->RadioChannel(), channel);
    // The first position the engine reports is where the song resumed.
    ASSERT_TRUE(waitFor(
        [&] { return core->starter()->currentSong() && state() == AudioEngine::State::Playing && position() > 0; }));
    EXPECT_EQ(core->starter()->currentSong()->entry.songName(), title);
    EXPECT_GE(position(), saved.now.positionSeconds - 0.2);
}

// A song the operator had paused comes back paused, where it was: a radio
// song and a request.
TEST_F(RoomKeeperTest, APausedSongComesBackPaused)
{
    for (const bool radio : {true, false}) {
        SCOPED_TRACE(radio ? "radio" : "request");
        std::unique_ptr<TestClient> a;
        if (radio) {
            core->settings()->setRandomPlay(true);
        } else {
            a = joined("A");
            request(*a, "A", "晴天", "周某");
        }
        ASSERT_TRUE(waitFor([&] {
            return core->starter()->currentSong() && core->starter()->currentSong()->radio == radio &&
                   state() == AudioEngine::State::Playing && position() > 0.4;
        }));
        core->scheduler()->PauseSong();
        ASSERT_TRUE(waitFor([&] { return state() == AudioEngine::State::Paused; }));
        const QString title = core->starter()->currentSong()->entry.songName();

        a.reset();
        restart();
        const RoomState saved = RoomStateFile::load(core->roomFilePath()).state;
        EXPECT_TRUE(saved.now.paused);
        EXPECT_TRUE(
            core->logText().contains(QStringLiteral("处继续%1播放《%2》（暂停中）").arg(radio ? "随机" : "", title)))
            << core->logText().toStdString();
        ASSERT_TRUE(waitFor([&] { return core->starter()->currentSong() && core->starter()->paused(); }));
        EXPECT_EQ(core->starter()->currentSong()->entry.songName(), title);
        ASSERT_TRUE(waitFor([&] { return state() == AudioEngine::State::Paused; })) << int(state());

        // Resuming plays on from the saved position.
        core->scheduler()->ResumeSong();
        ASSERT_TRUE(waitFor([&] { return state() == AudioEngine::State::Playing && position() > 0; }));
        EXPECT_GE(position(), saved.now.positionSeconds - 0.2);
        core->settings()->setRandomPlay(false);
        core->scheduler()->SkipSong();
        restart(); // the next round starts from an empty room
        core->scheduler()->SkipSong();
    }
}

// Progress ticks do not rewrite room.json while a song plays (its position
// is saved at intervals); a seek is saved at once.
TEST_F(RoomKeeperTest, TicksLeaveTheFileAloneAndASeekIsSavedAtOnce)
{
    RoomKeeper* keeper = core->roomKeeper();
    keeper->setPositionIntervalMs(60000);
    auto a = joined("A");
    request(*a, "A", "长歌", "某乐队");
    ASSERT_TRUE(waitFor([&] { return state() == AudioEngine::State::Playing && position() > 0.4 && !keeper->busy(); }));
    const int writes = keeper->writes();
    const double from = position();
    // Longer than the one second the file was once rewritten at.
    ASSERT_TRUE(waitFor([&] { return position() > from + 6.0; }));
    EXPECT_EQ(keeper->writes(), writes);

    core->scheduler()->SeekSong(600);
    ASSERT_TRUE(waitFor([&] {
        const RoomState saved = RoomStateFile::load(core->roomFilePath()).state;
        return saved.now.positionSeconds >= 17.0;
    })) << "a seek was not saved";
}

TEST_F(RoomKeeperTest, NothingPlayingAndAnEmptyQueueRestoreAsAnEmptyRoom)
{
    restart();
    const auto loaded = RoomStateFile::load(core->roomFilePath());
    EXPECT_EQ(loaded.status, RoomStateFile::LoadResult::Status::Loaded);
    EXPECT_EQ(loaded.state.now.kind, RoomState::NowKind::None);
    EXPECT_TRUE(core->logText().contains("已恢复 0 首已点歌曲"));
    EXPECT_EQ(core->queue()->size(), 0);
    EXPECT_FALSE(core->settings()->randomPlay());
}
