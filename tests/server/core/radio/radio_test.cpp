/*
 * Exercises random play from a radio channel against the catalogue service the fixture supplies,
 * with real clients, the operator console and the command-line tool. RadioTest waits in SetUp
 * until the channel's playlist is filled, while DeadRadioTest points the radio at an address the
 * test expects to give an empty playlist. Tests turn random play on through the settings, drive
 * the scheduler by hand with SkipSong, RandomTick, PauseSong and ResumeSong, and read what clients
 * received under "系统随机" and "歌曲播放" to learn which song started, and in what order.
 */
#include "common/http.h"
#include <sstream>

#include "cli/cli_command.h"
#include "server/console/console.h"
#include "server/core/playback/scheduler.h"
#include "server/core/radio/radio.h"
#include "tests/server/playback_fixture.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;
using namespace std::chrono_literals;

namespace {

class RadioTest : public PlaybackFixture {
protected:
    void SetUp() override
    {
        PlaybackFixture::SetUp();
        // The playlist fills after startup, so tests wait until it holds one id per fixture song;
        // otherwise they could count entries of a half-filled channel.
        ASSERT_TRUE(waitFor([&] { return core->radio()->RadioPlaylist().size() == songs().size(); }));
    }
    // Asks the catalogue for one radio id and keeps only the title, so tests can find an entry by
    // name rather than by position.
    static std::string radioTitle(const std::string& id)
    {
        RadioSongDetails d;
        RadioSongLink(s_api, id, d);
        return d.title;
    }
    // Field 1 of each "系统随机" message is the radio song's title, collected in the order the client
    // received them.
    std::vector<std::string> randomTitles(TestClient& c)
    {
        std::vector<std::string> out;
        for (const auto& m : c.of("系统随机"))
            out.push_back(m.fields().at(1));
        return out;
    }
};

} // namespace

TEST_F(RadioTest, PlaysTheChannelInOrderAndStartsOverAfterTheLastEntry)
{
    auto a = joined("A");
    std::vector<std::string> expected;
    for (const std::string& id : core->radio()->RadioPlaylist()) {
        RadioSongDetails d;
        RadioSongLink(s_api, id, d);
        expected.push_back(d.title);
    }
    // With three songs, for example, expected becomes t1 t2 t3 t1, so the test plays four radio
    // songs and proves the wrap.
    expected.push_back(expected.front()); // after the last entry, entry 1 of a fresh playlist

    core->settings()->setRandomPlay(true);
    // Turning random play on is what starts the first radio song; no request is needed.
    ASSERT_TRUE(waitFor([&] { return a->count("系统随机") == 1; }, 5s));
    const auto first = a->of("系统随机")[0].fields();
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0], "系统随机");
    EXPECT_EQ(first[1], expected[0]);
    // Field 3 carries the cover address, served under /cover/ of the same API base.
    EXPECT_TRUE(QString::fromStdString(first[3]).startsWith(QString::fromStdString(s_api) + "/cover/")) << first[3];
    EXPECT_EQ(core->nowPlaying().requester, "系统随机");
    EXPECT_EQ(core->nowPlaying().modeCaption, "正在随机播放");
    EXPECT_FALSE(core->nowPlaying().cover.isEmpty());
    EXPECT_TRUE(core->statusText().startsWith("当前播放的歌曲来自系统随机点播的《"));

    for (size_t i = 1; i < expected.size(); ++i) {
        // Each skip waits for the previous song to be playing, so it cuts off a started song and
        // never one still being fetched.
        ASSERT_TRUE(waitFor([&] { return state() == AudioEngine::State::Playing; }, 5s));
        core->scheduler()->SkipSong();
        ASSERT_TRUE(waitFor([&] { return a->count("系统随机") == i + 1; }, 5s)) << i;
    }
    EXPECT_EQ(randomTitles(*a), expected);
    // After wrapping, the index reads 2, the same value it has once the first song of a fresh
    // playlist plays.
    EXPECT_EQ(core->radio()->RadioIndex(), 2);
}

TEST_F(RadioTest, ARequestCutsOffARadioSongButWaitsForAPausedOne)
{
    auto a = joined("A");
    core->settings()->setRandomPlay(true);
    ASSERT_TRUE(waitFor([&] { return a->count("系统随机") == 1 && state() == AudioEngine::State::Playing; }, 5s));
    request(*a, "A", "Song B", "Ann/Ben");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 1; }, 3s));
    EXPECT_EQ(a->of("歌曲播放")[0].fields()[1], "Song B");
    // Handed over: only the random progress tick runs until the request ends.
    EXPECT_FALSE(core->scheduler()->randomTimer()->isActive());
    EXPECT_TRUE(core->scheduler()->randomProgressTimer()->isActive());

    // Back to the radio once the request has played; then pause it.
    ASSERT_TRUE(waitFor([&] { return a->count("系统随机") == 2 && state() == AudioEngine::State::Playing; }, 10s));
    core->scheduler()->PauseSong();
    ASSERT_TRUE(waitFor([&] { return state() == AudioEngine::State::Paused; }));
    request(*a, "A", "Song C", "Cat");
    // A paused radio song holds the queue: 1.5 s pass with no request started, and only the resume
    // lets Song C through.
    waitFor([] { return false; }, 1500ms);
    EXPECT_EQ(a->count("歌曲播放"), 1u);
    core->scheduler()->ResumeSong();
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 2; }, 3s));
    EXPECT_EQ(a->of("歌曲播放")[1].fields()[1], "Song C");
}

TEST_F(RadioTest, RadioSongsShowTheirLyricLines)
{
    auto a = joined("A");
    core->settings()->setRandomPlay(true);
    // Skip ahead to the radio song that has a lyric file.
    for (size_t i = 0; i < songs().size(); ++i) {
        ASSERT_TRUE(
            waitFor([&] { return a->count("系统随机") == i + 1 && state() == AudioEngine::State::Playing; }, 5s));
        if (a->of("系统随机").back().fields().at(1) == "晴天")
            break;
        core->scheduler()->SkipSong();
    }
    ASSERT_EQ(a->of("系统随机").back().fields().at(1), "晴天");
    ASSERT_TRUE(waitFor([&] { return a->lastText("歌词变更") == "第二句"; }, 5s));
    // Random play uses the 0..400 scale.
    for (const auto& m : a->of("歌曲进度"))
        EXPECT_LE(std::stod(m.text()), 400.0);
}

TEST_F(RadioTest, ChannelSelectionAndHeadings)
{
    Radio* radio = core->radio();
    // Five of the 45 entries are group headings with an empty id; selecting one leaves the channel
    // unchanged.
    ASSERT_EQ(RadioChannels().size(), 45u);
    EXPECT_EQ(radio->RadioChannel(), "public_tuijian_rege");
    int headings = 0;
    for (const auto& item : RadioChannels())
        headings += *item.id ? 0 : 1;
    EXPECT_EQ(headings, 5);

    core->actions()->selectRadioChannel(12); // "-时光频道-"
    EXPECT_EQ(radio->RadioChannel(), "public_tuijian_rege");
    // A real channel switches at once and restarts at index 1, and the chosen position is kept for
    // reselection.
    core->actions()->selectRadioChannel(13);
    EXPECT_EQ(radio->RadioChannel(), "public_shiguang_jingdianlaoge");
    EXPECT_EQ(radio->RadioIndex(), 1);
    EXPECT_EQ(radio->selectedPosition(), 13);
    // Waits for the new channel's playlist fetch to end before the console changes channel again.
    ASSERT_TRUE(waitFor([&] { return !radio->fetching(); }));

    OperatorConsole console(core.get());
    // Console positions match the window's list: 21 is a heading, 44 the last channel, and 45 is
    // out of range.
    EXPECT_TRUE(console.handleLine("channel 21").contains("分组标题"));
    EXPECT_TRUE(console.handleLine("channel 44").contains("粤语"));
    EXPECT_EQ(radio->RadioChannel(), "public_yuzhong_yueyu");
    EXPECT_TRUE(console.handleLine("channel 45").contains("需要"));
    // The channel listing marks the selected channel with a trailing star.
    EXPECT_TRUE(console.handleLine("channels").contains("44\t粤语\t*"));
}

TEST_F(RadioTest, EscapedTitlesAndAddressesDecode)
{
    RadioSongDetails d;
    RadioSongLink(s_api, s_ids["晴天"], d);
    RadioSongInfo(s_api, s_ids["晴天"], d);
    EXPECT_EQ(d.title, "晴天");
    EXPECT_EQ(d.artist, "周某");
    // The decoded stream address keeps no backslash escapes and points at the same API base.
    EXPECT_EQ(d.streamUrl.find('\\'), std::string::npos);
    EXPECT_TRUE(d.streamUrl.starts_with(s_api + "/")) << d.streamUrl;
    EXPECT_TRUE(d.lyricUrl.starts_with(s_api + "/")) << d.lyricUrl;
    EXPECT_TRUE(d.pictureUrl.starts_with(s_api + "/cover/")) << d.pictureUrl;
    EXPECT_EQ(d.pictureUrl.find("@s"), std::string::npos);
    // Lyrics of a radio song arrive as a plain LRC file.
    EXPECT_NE(HttpGetText(d.lyricUrl).find("第一句"), std::string::npos);
}

namespace {

class DeadRadioTest : public PlaybackFixture {
protected:
    // Port 9 on localhost is expected to yield no playlist, so the radio stays empty.
    std::string radioApi() const override { return "http://127.0.0.1:9"; }
};

} // namespace

TEST_F(DeadRadioTest, AnEmptyPlaylistWaitsQuietlyInsteadOfSpinning)
{
    auto a = joined("A");
    // A 400 ms retry gives several retries within the 1.5 s wait below, while the log must show
    // the empty-playlist line only once.
    core->starter()->setEmptyPlaylistRetryMs(400);
    ASSERT_TRUE(waitFor([&] { return !core->radio()->fetching(); }));
    core->settings()->setRandomPlay(true);
    waitFor([] { return false; }, 1500ms);
    EXPECT_EQ(a->count("系统随机"), 0u);
    EXPECT_EQ(core->logText().count("电台播放列表为空"), 1);
    // Requests still play.
    request(*a, "A", "Song B", "Ann/Ben");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 1; }, 3s));
}

TEST_F(RadioTest, TheCommandLineAnswersRadioAndLyricQuestions)
{
    // Runs the command-line tool in this process, keeps its standard output and returns its exit
    // code; its error output is dropped.
    auto run = [](const std::vector<std::string>& args, std::string* output) {
        std::ostringstream out, err;
        const int rc = cli::runCli(args, out, err);
        *output = out.str();
        return rc;
    };
    std::string out;
    ASSERT_EQ(run({"--api", s_api, "radio", "public_tuijian_rege"}, &out), 0);
    std::string expected;
    for (const auto& id : core->radio()->RadioPlaylist())
        expected += id + "\n";
    EXPECT_EQ(out, expected);
    ASSERT_EQ(run({"--api", s_api, "radio-song", s_ids["晴天"]}, &out), 0);
    EXPECT_TRUE(out.starts_with("晴天\t周某\t" + s_api + "/")) << out;
    ASSERT_EQ(run({"--api", s_api, "lyric", s_ids["晴天"]}, &out), 0);
    EXPECT_NE(out.find(R"([00:01.00]第一句\n)"), std::string::npos) << out;
    // Exit code 1 means the song has no lyrics; 2 below means the radio command was given no
    // channel.
    EXPECT_EQ(run({"--api", s_api, "lyric", s_ids["Song B"]}, &out), 1); // no lyrics
    EXPECT_EQ(run({"--api", s_api, "radio"}, &out), 2);
}

TEST_F(RadioTest, AfterAHandOverExactlyOneProgressTickRuns)
{
    auto a = joined("A");
    core->settings()->setRandomPlay(true);
    ASSERT_TRUE(waitFor([&] { return a->count("系统随机") == 1 && state() == AudioEngine::State::Playing; }, 5s));
    // A request on a playing radio song is handed over, as in the cut-off test above.
    request(*a, "A", "长歌", "某乐队");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 1; }, 3s));
    // The start finished after the random tick had written its preset.
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(core->scheduler()->randomProgressTimer()->isActive());
        EXPECT_FALSE(core->scheduler()->progressTimer()->isActive());
        waitFor([] { return false; }, 100ms);
    }
    const size_t before = a->count("歌曲进度");
    waitFor([] { return false; }, 500ms);
    // One 100 ms tick sends at most one value each time; two would double it.
    EXPECT_LE(a->count("歌曲进度") - before, 6u);
}

TEST_F(RadioTest, ARequestDuringARadioStartCutsItOffOnceItHasStarted)
{
    auto a = joined("A");
    Radio* radio = core->radio();
    std::string longId;
    for (const std::string& id : radio->RadioPlaylist())
        if (radioTitle(id) == "长歌")
            longId = id;
    ASSERT_FALSE(longId.empty());
    core->settings()->setRandomPlay(true);
    // Play on until the long song is the next radio entry.
    for (size_t i = 1; radio->nextSongId() != longId || state() != AudioEngine::State::Playing; ++i) {
        ASSERT_TRUE(waitFor([&] { return a->count("系统随机") == i && state() == AudioEngine::State::Playing; }, 5s));
        if (radio->nextSongId() != longId)
            core->scheduler()->SkipSong();
        ASSERT_LT(i, 10u);
    }
    core->scheduler()->SkipSong();
    // The skip stops the current song and this tick begins the long song's start, still in flight
    // when the row arrives.
    core->scheduler()->RandomTick(); // the long radio song's start is now in flight
    ASSERT_TRUE(core->starter()->inFlight());
    const size_t radioBefore = a->count("系统随机");
    QueueEntry row;
    row.columns = {"A",
                   "Song B",
                   "Ann/Ben",
                   QString::fromStdString(s_ids["Song B"]),
                   QString::fromStdString(s_ids["Song B"]),
                   QString::fromStdString(s_ids["Song B"])};
    // The row goes straight into the model so the next tick, not the client path, decides when it
    // plays.
    core->queue()->append(row);
    core->scheduler()->RandomTick(); // as the timer would, within 500 ms
    ASSERT_TRUE(waitFor([&] { return a->count("系统随机") == radioBefore + 1; }, 5s));
    // The radio song is still announced once its start finishes, and only then does the request
    // cut it off.
    EXPECT_EQ(a->of("系统随机").back().fields()[1], "长歌");
    // Long before the long song's end.
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 1; }, 2s));
    EXPECT_EQ(a->of("歌曲播放")[0].fields()[1], "Song B");
}

TEST_F(RadioTest, AChannelChangeDuringARadioStartPlaysTheNewChannelFromItsFirstEntry)
{
    auto a = joined("A");
    Radio* radio = core->radio();
    const std::string firstTitle = radioTitle(radio->RadioPlaylist().at(0));
    core->settings()->setRandomPlay(true);
    ASSERT_TRUE(waitFor([&] { return a->count("系统随机") == 1 && state() == AudioEngine::State::Playing; }, 5s));
    ASSERT_EQ(radio->RadioIndex(), 2);
    core->scheduler()->SkipSong();
    core->scheduler()->RandomTick(); // entry 2's start is now in flight
    ASSERT_TRUE(core->starter()->inFlight());
    // Selecting the already chosen position restarts that channel, so the start in flight gives
    // way to entry 1.
    core->actions()->selectRadioChannel(radio->selectedPosition()); // chosen again: from its first entry
    ASSERT_TRUE(waitFor([&] { return a->count("系统随机") == 2; }, 5s));
    EXPECT_EQ(a->of("系统随机")[1].fields()[1], firstTitle);
    // Index 2 again, as after the first song of the fresh playlist.
    EXPECT_EQ(radio->RadioIndex(), 2);
}
