// Song starts over the fake engine and a recording room: what one start
// does and in which order, one start at a time, a stop while a start is in
// flight, and a song resumed after a restart.
#include "protocol/commands.h"
#include "tests/server/core/playback/playback_parts.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;

using SongStarterTest = PlaybackParts;

TEST_F(SongStarterTest, AQueuedStartPlaysTellsTheRoomShowsItAndTakesTheRow)
{
    addSong("1", 5.0, "[00:01.00]第一句\\n", "cover bytes");
    addSong("2", 4.0);
    const quint64 first = request("甲", "晴天", "1");
    request("乙", "Song B", "2");

    starter.startQueued(0, proto::TrailingSeparator::Yes, true);
    // The start finishes from the event loop, never inside the call.
    EXPECT_TRUE(starter.inFlight());
    EXPECT_TRUE(room.sent.empty());
    ASSERT_TRUE(settled());

    EXPECT_EQ(engine->loads.size(), 1u);
    EXPECT_EQ(engine->lastSource(), "song-1");
    EXPECT_EQ(engine->loads.back().startSeconds, 0);
    EXPECT_EQ(state(), AudioEngine::State::Playing);
    EXPECT_FALSE(starter.paused());
    ASSERT_TRUE(starter.currentSong());
    EXPECT_FALSE(starter.currentSong()->radio);
    EXPECT_EQ(starter.currentSong()->entry.id, first);
    EXPECT_EQ(starter.lyrics(), "[00:01.00]第一句\\n");

    ASSERT_EQ(room.of(cmd::kSongStarted).size(), 1u);
    EXPECT_EQ(room.of(cmd::kSongStarted)[0].fields(), (std::vector<std::string>{"甲", "晴天", "某歌手", "cover-1"}));
    EXPECT_TRUE(room.of(cmd::kSongStarted)[0].payload.ends_with(FieldSeparator));
    // The low-queue check counts the starting row; the row goes after it.
    EXPECT_EQ(room.lowQueueChecks, std::vector<int>{2});
    ASSERT_EQ(queue.size(), 1);
    EXPECT_EQ(queue.at(0).songName(), "Song B");
    EXPECT_EQ(room.queueBroadcasts, 1);
    EXPECT_EQ(room.captionUpdates, 1);

    EXPECT_EQ(statuses, std::vector<QString>{"当前歌曲来自 甲 点播的《晴天》"});
    EXPECT_EQ(announced, std::vector<QString>{"即将播放的歌曲来自 甲 点播的晴天"});
    EXPECT_EQ(now.title, "晴天 - 某歌手");
    EXPECT_EQ(now.requester, "甲");
    EXPECT_EQ(now.coverRef, "cover-1");
    EXPECT_EQ(now.cover, "cover bytes");
    EXPECT_EQ(now.modeCaption, "正在点歌播放");
    EXPECT_EQ(started, 1);

    // The random tick's start: four columns, and the queue is not re-sent.
    starter.startQueued(0, proto::TrailingSeparator::No, false);
    ASSERT_TRUE(settled());
    EXPECT_EQ(engine->lastSource(), "song-2");
    EXPECT_EQ(room.of(cmd::kSongStarted)[1].fields(), (std::vector<std::string>{"乙", "Song B", "某歌手", "cover-2"}));
    EXPECT_FALSE(room.of(cmd::kSongStarted)[1].payload.ends_with(FieldSeparator));
    EXPECT_EQ(room.queueBroadcasts, 1);
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(started, 2);
}

TEST_F(SongStarterTest, OneStartAtATimeAndTheLatestChosenRowFollows)
{
    for (const char* id : {"1", "2", "3", "4"})
        addSong(id, 5.0);
    request("甲", "A", "1");
    request("甲", "B", "2");
    songs->hold();
    starter.startQueued(0, proto::TrailingSeparator::Yes, true);
    ASSERT_TRUE(waitFor([&] { return songs->fetches == 1; }));
    // The head again (a tick that saw nothing playing yet) would cut A off
    // the moment it began.
    starter.startQueued(0, proto::TrailingSeparator::Yes, true);
    songs->release();
    ASSERT_TRUE(settled());
    ASSERT_EQ(engine->loads.size(), 1u);
    EXPECT_EQ(engine->lastSource(), "song-1");
    EXPECT_EQ(queue.at(0).songName(), "B");

    // A chosen row waits as the pending start; a radio song does not push it out.
    const quint64 fourth = request("甲", "D", "4");
    songs->hold();
    starter.startQueued(0, proto::TrailingSeparator::Yes, true);
    ASSERT_TRUE(waitFor([&] { return songs->fetches == 2; }));
    starter.startQueued(fourth, proto::TrailingSeparator::Yes, true);
    settings.randomPlay = true;
    starter.startRadio();
    EXPECT_EQ(songs->fetches, 2);
    songs->release();

    ASSERT_TRUE(waitFor([&] { return engine->loads.size() == 3 && !starter.inFlight(); }));
    EXPECT_EQ(engine->loads[1].source, "song-2");
    EXPECT_EQ(engine->loads[2].source, "song-4");
    EXPECT_EQ(songs->fetches, 3);
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_EQ(started, 3);
}

TEST_F(SongStarterTest, AStopDropsTheStartInFlight)
{
    addSong("1", 5.0);
    addSong("2", 5.0);
    request("甲", "A", "1");
    songs->hold();
    starter.startQueued(0, proto::TrailingSeparator::Yes, true);
    ASSERT_TRUE(waitFor([&] { return songs->fetches == 1; }));
    starter.reset();
    EXPECT_FALSE(starter.inFlight());
    // The cancelled fetch gives up at once, without being released.
    ASSERT_TRUE(waitFor([&] { return songs->done == 1; }));
    songs->release();

    // A later start finishes after the dropped one's continuation has run.
    request("乙", "B", "2");
    starter.startQueued(queue.at(1).id, proto::TrailingSeparator::Yes, true);
    ASSERT_TRUE(settled());
    ASSERT_EQ(engine->loads.size(), 1u);
    EXPECT_EQ(engine->lastSource(), "song-2");
    EXPECT_EQ(room.of(cmd::kSongStarted).size(), 1u);
    ASSERT_EQ(queue.size(), 1);
    EXPECT_EQ(queue.at(0).songName(), "A");
    EXPECT_EQ(started, 1);
}

// A catalogue that gives no address (an error, a time-out) never costs a
// request silently: the row keeps its place for a second try, and only
// then leaves, with its requester and the log told.
TEST_F(SongStarterTest, ARowWithoutAnAddressIsTriedOnceMoreThenRemovedAndItsRequesterTold)
{
    addSong("2", 5.0);
    const quint64 missing = request("甲", "不存在", "9");
    request("乙", "Song B", "2");
    std::vector<std::pair<quint64, QString>> told;
    QObject::connect(&starter, &SongStarter::requestUnplayable,
                     [&](const QueueEntry& e, const QString& text) { told.emplace_back(e.id, text); });
    QStringList log;
    QObject::connect(&starter, &SongStarter::logAppended, [&](const QString& t) { log << t; });

    starter.startQueued(0, proto::TrailingSeparator::Yes, true);
    ASSERT_TRUE(settled());
    ASSERT_EQ(queue.size(), 2);
    EXPECT_EQ(queue.at(0).id, missing);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(log, QStringList{"\r\n无法取得《不存在》的播放地址，稍后重试"});

    starter.startQueued(0, proto::TrailingSeparator::Yes, true);
    ASSERT_TRUE(settled());
    ASSERT_EQ(queue.size(), 1);
    EXPECT_EQ(queue.at(0).songName(), "Song B");
    EXPECT_EQ(room.queueBroadcasts, 1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, missing);
    EXPECT_EQ(told[0].second, "《不存在》无法播放：曲库没有给出播放地址，已从已点歌曲中移除");
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1], "\r\n甲 点播的《不存在》无法播放：曲库没有给出播放地址，已从已点歌曲中移除");
    // Nothing of it was announced or played.
    EXPECT_TRUE(room.of(cmd::kSongStarted).empty());
    EXPECT_TRUE(engine->loads.empty());
    EXPECT_EQ(started, 0);

    starter.startQueued(0, proto::TrailingSeparator::Yes, true);
    ASSERT_TRUE(settled());
    EXPECT_EQ(engine->lastSource(), "song-2");
    EXPECT_EQ(started, 1);
}

TEST_F(SongStarterTest, ARestartResumesItsRowWhereItWasAndPausedIfItWas)
{
    addSong("1", 60.0);
    addSong("2", 60.0);
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused);
        queue.clear();
        const quint64 row = request("甲", "A", "1");
        request("乙", "B", "2");
        starter.resumeRow(row, 12.5, paused);
        starter.startQueued(0, proto::TrailingSeparator::Yes, true);
        ASSERT_TRUE(settled());
        EXPECT_EQ(engine->lastSource(), "song-1");
        EXPECT_EQ(engine->loads.back().startSeconds, 12.5);
        EXPECT_EQ(starter.paused(), paused);
        EXPECT_EQ(state(), paused ? AudioEngine::State::Paused : AudioEngine::State::Playing);

        // Only that row: the next one starts from its beginning, playing.
        starter.startQueued(0, proto::TrailingSeparator::Yes, true);
        ASSERT_TRUE(settled());
        EXPECT_EQ(engine->lastSource(), "song-2");
        EXPECT_EQ(engine->loads.back().startSeconds, 0);
        EXPECT_FALSE(starter.paused());
    }
}

// The gain is set before the song's first sample: a measured song at its
// level toward the target, an unmeasured one through the normaliser.
TEST_F(SongStarterTest, ASongStartsAtTheLevelOfItsMeasurement)
{
    const TrackLoudness quiet{9.0, 0.1};
    addSong("1", 5.0);
    songs->songs["1"].loudness = quiet;
    addSong("2", 5.0);
    request("甲", "轻", "1");
    request("乙", "未测", "2");
    for (const auto& expected : {levelFor(player.loudness(), quiet), levelFor(player.loudness(), std::nullopt)}) {
        starter.startQueued(0, proto::TrailingSeparator::Yes, true);
        ASSERT_TRUE(settled());
        ASSERT_FALSE(engine->levels.empty());
        EXPECT_EQ(engine->levels.back(), expected) << engine->lastSource();
        EXPECT_EQ(player.currentLevel(), expected);
    }
    EXPECT_NE(engine->levels.back().dynamic, levelFor(player.loudness(), quiet).dynamic);
}
