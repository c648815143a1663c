// The whole core playing from the real catalogue service: what real clients
// see of requests, progress, lyrics, skips and the operator's playback actions.
#include <algorithm>

#include "server/console/console.h"
#include "server/core/playback/scheduler.h"
#include "tests/server/playback_fixture.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> texts(TestClient& c, const std::string& command)
{
    std::vector<std::string> out;
    for (const auto& m : c.of(command))
        out.push_back(m.text());
    return out;
}

// Drops repeats that follow each other ("a a b b a" -> "a b a").
std::vector<std::string> runs(const std::vector<std::string>& v)
{
    std::vector<std::string> out;
    for (const auto& s : v)
        if (out.empty() || out.back() != s)
            out.push_back(s);
    return out;
}

} // namespace

using PlaybackFlow = PlaybackFixture;

TEST_F(PlaybackFlow, ARequestOnAnIdleServerPlaysAndEveryClientFollowsIt)
{
    auto a = joined("A");
    auto b = joined("B");
    request(*a, "A", "晴天", "周某");
    ASSERT_TRUE(waitFor([&] { return b->count("歌曲播放") == 1; }, 5s));
    const auto started = b->of("歌曲播放")[0].fields();
    EXPECT_EQ(started, (std::vector<std::string>{"A", "晴天", "周某", s_ids["晴天"]}));
    EXPECT_EQ(core->queue()->size(), 0);
    EXPECT_EQ(core->dispatcher()->queueCaption(), "当前已点歌曲数量为：0首");
    ASSERT_TRUE(waitFor([&] { return a->lastText("已点歌曲") == ""; }));
    EXPECT_EQ(core->nowPlaying().title, "晴天 - 周某");
    EXPECT_EQ(core->nowPlaying().requester, "A");
    EXPECT_EQ(core->nowPlaying().modeCaption, "正在点歌播放");
    EXPECT_FALSE(core->nowPlaying().cover.isEmpty());
    EXPECT_EQ(core->statusText(), "当前歌曲来自 A 点播的《晴天》");

    // Played to the end: progress rises to 578, times tick, lyric lines come in order.
    ASSERT_TRUE(
        waitFor([&] { return a->lastText("歌曲进度") == "578" && a->lastText("歌曲时间") == "00:05 | 00:05"; }, 10s));
    const auto progress = texts(*a, "歌曲进度");
    double last = -1;
    for (const auto& p : progress) {
        EXPECT_GE(std::stod(p), last) << p;
        last = std::stod(p);
    }
    EXPECT_GT(progress.size(), 5u);
    EXPECT_EQ(a->lastText("歌曲时间"), "00:05 | 00:05");
    EXPECT_EQ(texts(*a, "歌曲时间").front().substr(0, 8), "00:00 | ");
    // In order, each once. Lines are looked up by the whole second, a
    // quarter of a second each at four times speed: a tick late on a loaded
    // machine may pass over one, never bring one back.
    const std::vector<std::string> all = {"第一句", "第二句", "第三句"};
    const auto lines = runs(texts(*a, "歌词变更"));
    EXPECT_GE(lines.size(), 2u) << ::testing::PrintToString(lines);
    auto next = all.begin();
    for (const auto& line : lines) {
        next = std::find(next, all.end(), line);
        ASSERT_NE(next, all.end()) << ::testing::PrintToString(lines);
        ++next;
    }
    EXPECT_TRUE(waitFor([&] { return texts(*b, "歌词变更") == texts(*a, "歌词变更"); }));
    ASSERT_TRUE(waitFor([&] { return !core->scheduler()->progressTimer()->isActive(); }));
    EXPECT_EQ(core->nowPlaying().timeText, "00:00 | 00:00");
}

TEST_F(PlaybackFlow, QueuedSongsPlayOneAfterAnother)
{
    auto a = joined("A");
    request(*a, "A", "Song B", "Ann/Ben");
    request(*a, "A", "Song C", "Cat");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 2; }, 15s));
    EXPECT_EQ(a->of("歌曲播放")[0].fields()[1], "Song B");
    EXPECT_EQ(a->of("歌曲播放")[1].fields()[1], "Song C");
    EXPECT_EQ(core->queue()->size(), 0);
    // Song C's one lyric line, on the 0..578 scale to the end.
    ASSERT_TRUE(waitFor(
        [&] {
            return !texts(*a, "歌词变更").empty() && !core->scheduler()->progressTimer()->isActive() &&
                   a->lastText("歌曲进度") == "578";
        },
        10s));
    EXPECT_EQ(runs(texts(*a, "歌词变更")), (std::vector<std::string>{"C one"}));
}

TEST_F(PlaybackFlow, SkipMovesToTheNextQueuedSongAndDoesNothingWithAnEmptyQueue)
{
    auto a = joined("A");
    request(*a, "A", "长歌", "某乐队");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 1 && state() == AudioEngine::State::Playing; }, 6s));
    // Empty queue, random play off: a skip changes nothing.
    core->scheduler()->SkipSong();
    waitFor([] { return false; }, 300ms);
    EXPECT_EQ(state(), AudioEngine::State::Playing);
    // Nor for a paused song: it stays paused, and says so.
    core->scheduler()->PauseSong();
    core->scheduler()->SkipSong();
    EXPECT_TRUE(core->starter()->paused());
    EXPECT_EQ(state(), AudioEngine::State::Paused);
    core->scheduler()->ResumeSong();

    request(*a, "A", "Song B", "Ann/Ben");
    request(*a, "A", "Song C", "Cat");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 2; }));
    core->scheduler()->SkipSong();
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 2; }, 2s));
    EXPECT_EQ(a->of("歌曲播放")[1].fields()[1], "Song B");
    EXPECT_EQ(core->queue()->size(), 1);
}

TEST_F(PlaybackFlow, PauseResumeAndSeek)
{
    auto a = joined("A");
    request(*a, "A", "长歌", "某乐队");
    ASSERT_TRUE(waitFor(
        [&] {
            return state() == AudioEngine::State::Playing &&
                   core->player()->ChannelLength(core->starter()->channel()) > 0;
        },
        6s));
    Scheduler* s = core->scheduler();
    AudioPlayer* p = core->player();
    const ChannelHandle h = core->starter()->channel();

    s->SeekSong(500);
    EXPECT_NEAR(p->BytesToSeconds(h, p->ChannelPosition(h)), p->BytesToSeconds(h, p->ChannelLength(h)) / 2, 0.1);
    EXPECT_EQ(core->nowPlaying().sliderPos, 500);
    // The seek lands and playback goes on from there. Paused before it lands,
    // the position would stay at the target until libmpv reports where the
    // seek took it, which on a loaded machine can come after any quiet spell.
    const double half = p->BytesToSeconds(h, p->ChannelLength(h)) / 2;
    double lowest = half;
    ASSERT_TRUE(waitFor(
        [&] {
            const double at = p->BytesToSeconds(h, p->ChannelPosition(h));
            lowest = std::min(lowest, at);
            return at > half + 0.5;
        },
        5s));
    // A refused seek would show the old position, a few seconds in.
    EXPECT_GT(lowest, half - 1.5) << "on from the seek, not from the start";

    s->PauseSong();
    EXPECT_TRUE(core->starter()->paused());
    ASSERT_TRUE(waitFor([&] { return state() == AudioEngine::State::Paused; }));
    // The last position reports may trail the pause: wait until it holds still.
    uint64_t at = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            const uint64_t before = p->ChannelPosition(h);
            waitFor([] { return false; }, 150ms);
            at = p->ChannelPosition(h);
            return at == before;
        },
        5s));
    waitFor([] { return false; }, 400ms);
    EXPECT_NEAR(double(p->ChannelPosition(h)), double(at), 0.05 * AudioPlayer::kBytesPerSecond);
    s->ResumeSong();
    EXPECT_FALSE(core->starter()->paused());
    ASSERT_TRUE(waitFor([&] { return state() == AudioEngine::State::Playing && p->ChannelPosition(h) > at; }));
    EXPECT_LT(p->BytesToSeconds(h, p->ChannelPosition(h)) - p->BytesToSeconds(h, at), 5.0);
}

TEST_F(PlaybackFlow, TheLowQueueWarningComesWhenFourRowsWait)
{
    auto a = joined("A");
    for (int rows : {3, 4, 5}) {
        SCOPED_TRACE(rows);
        core->scheduler()->SkipSong();
        core->queue()->clear();
        ASSERT_TRUE(waitFor([&] { return !core->starter()->inFlight(); }));
        core->player()->StopChannel(core->starter()->channel());
        const size_t startsBefore = a->count("歌曲播放");
        const size_t warningsBefore = a->count("歌曲剩余不足");
        // Straight into the model, so nothing starts before all rows are in.
        for (int i = 0; i < rows; ++i) {
            QueueEntry row;
            row.columns = {"A",
                           "长歌",
                           "某乐队",
                           QString::fromStdString(s_ids["长歌"]),
                           QString::fromStdString(s_ids["长歌"]),
                           QString::fromStdString(s_ids["长歌"])};
            core->queue()->append(row);
        }
        core->scheduler()->RequestTick();
        ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == startsBefore + 1; }, 5s));
        waitFor([] { return false; }, 100ms);
        EXPECT_EQ(a->count("歌曲剩余不足"), warningsBefore + (rows == 4 ? 1 : 0));
    }
    EXPECT_EQ(a->lastText("歌曲剩余不足"), "当前点歌目录只剩3首，请点歌！");
}

TEST_F(PlaybackFlow, ASongWithoutAStreamIsReportedToItsRequesterNotAnnouncedAndTheNextFollows)
{
    auto a = joined("A");
    a->requestSong("A", "不存在", "无名", "987654321");
    request(*a, "A", "Song B", "Ann/Ben");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 1; }, 8s));
    EXPECT_EQ(a->of("歌曲播放")[0].fields()[1], "Song B");
    ASSERT_TRUE(waitFor([&] { return a->count("收到信息") == 1; }));
    EXPECT_EQ(a->of("收到信息")[0].fields()[1], "服务端");
    EXPECT_EQ(core->queue()->size(), 0);
}

TEST_F(PlaybackFlow, PlayNowStartsTheChosenRowAndStopKeepsTheQueue)
{
    auto a = joined("A");
    core->StopServer();
    core->StartServer();
    a = joined("A");
    // While a song plays, new requests wait in the queue.
    request(*a, "A", "长歌", "某乐队");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 1 && state() == AudioEngine::State::Playing; }, 5s));
    request(*a, "A", "Song B", "Ann/Ben");
    request(*a, "A", "Song C", "Cat");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 2; }));
    core->scheduler()->PlayNow(1);
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 2; }, 3s));
    EXPECT_EQ(a->of("歌曲播放")[1].fields()[1], "Song C");
    ASSERT_TRUE(waitFor([&] { return a->lastText("已点歌曲") == "Song B-A|"; }));
    EXPECT_EQ(core->dispatcher()->queueCaption(), "当前已点歌曲数量为：1首");
    core->StopServer();
    EXPECT_EQ(core->queue()->size(), 1);
    EXPECT_EQ(state(), AudioEngine::State::Stopped);
    EXPECT_EQ(core->nowPlaying().title, "当前暂无播放歌曲");
}

TEST_F(PlaybackFlow, TheConsoleDrivesPlaybackLikeTheWindow)
{
    OperatorConsole console(core.get());
    auto a = joined("A");
    EXPECT_EQ(console.handleLine("queue"), "（没有已点歌曲）\n");
    // A request on an idle server plays at once; while it is paused the
    // next requests wait in the queue.
    request(*a, "A", "长歌", "某乐队");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 1 && state() == AudioEngine::State::Playing; }, 5s));
    console.handleLine("pause");
    ASSERT_TRUE(waitFor([&] { return state() == AudioEngine::State::Paused; }));
    request(*a, "A", "Song B", "Ann/Ben");
    request(*a, "A", "长歌", "某乐队");
    request(*a, "A", "Song C", "Cat");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 3; }));
    const QString table = console.handleLine("queue");
    EXPECT_TRUE(table.startsWith("1\tSong B\tAnn/Ben\tA\t")) << table.toStdString();
    EXPECT_TRUE(table.contains("\n2\t长歌\t某乐队\tA\t"));

    console.handleLine("playnow 2");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 2 && state() == AudioEngine::State::Playing; }, 5s));
    EXPECT_EQ(a->of("歌曲播放")[1].fields()[1], "长歌");
    EXPECT_TRUE(console.handleLine("now").startsWith("长歌 - 某乐队\tA\t播放中\t"));

    console.handleLine("pause");
    ASSERT_TRUE(waitFor([&] { return state() == AudioEngine::State::Paused; }));
    EXPECT_TRUE(console.handleLine("now").contains("已暂停"));
    console.handleLine("resume");
    ASSERT_TRUE(waitFor([&] {
        return state() == AudioEngine::State::Playing && core->player()->ChannelLength(core->starter()->channel()) > 0;
    }));
    // Paused again, so the song cannot reach its end while the rows are edited.
    console.handleLine("pause");
    ASSERT_TRUE(waitFor([&] { return state() == AudioEngine::State::Paused; }));
    console.handleLine("seek 500");
    EXPECT_EQ(core->nowPlaying().sliderPos, 500);

    console.handleLine("delete 1");
    EXPECT_EQ(core->queue()->size(), 1);
    EXPECT_EQ(core->queue()->at(0).songName(), "Song C");
    for (const char* bad : {"playnow 5", "delete 0", "seek 1001", "seek x"})
        EXPECT_TRUE(console.handleLine(bad).contains("需要") || console.handleLine(bad).contains("没有编号")) << bad;
    console.handleLine("clear");
    EXPECT_EQ(core->queue()->size(), 0);
    console.handleLine("skip"); // empty queue, no random play: the song stays
    waitFor([] { return false; }, 200ms);
    EXPECT_NE(state(), AudioEngine::State::Stopped);
    EXPECT_EQ(core->nowPlaying().title, "长歌 - 某乐队");
}

TEST_F(PlaybackFlow, PlayNowDuringAStartInFlightFollowsRightAfterIt)
{
    auto a = joined("A");
    // Hold the queue behind a paused song.
    request(*a, "A", "长歌", "某乐队");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 1 && state() == AudioEngine::State::Playing; }, 5s));
    core->scheduler()->PauseSong();
    ASSERT_TRUE(waitFor([&] { return state() == AudioEngine::State::Paused; }));
    request(*a, "A", "Song B", "Ann/Ben");
    request(*a, "A", "长歌", "某乐队");
    request(*a, "A", "Song C", "Cat");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 3; }));

    core->scheduler()->PlayNow(0);
    ASSERT_TRUE(core->starter()->inFlight());
    core->scheduler()->PlayNow(2); // Song C, while Song B is still being started
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 3; }, 5s));
    EXPECT_EQ(a->of("歌曲播放")[1].fields()[1], "Song B");
    EXPECT_EQ(a->of("歌曲播放")[2].fields()[1], "Song C");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 1; }));
    EXPECT_EQ(core->queue()->at(0).songName(), "长歌");
}

TEST_F(PlaybackFlow, ATickDuringAStartInFlightDoesNotCutThatSongOff)
{
    auto a = joined("A");
    request(*a, "A", "长歌", "某乐队");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 1 && state() == AudioEngine::State::Playing; }, 5s));
    core->scheduler()->PauseSong();
    request(*a, "A", "Song B", "Ann/Ben");
    request(*a, "A", "Song C", "Cat");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 2; }));

    core->scheduler()->SkipSong();
    core->scheduler()->RequestTick();
    ASSERT_TRUE(core->starter()->inFlight());
    // The watch tick comes round while the catalogue still answers: it sees
    // no song playing, as on a loaded machine.
    core->scheduler()->RequestTick();
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 2; }, 5s));
    EXPECT_EQ(a->of("歌曲播放")[1].fields()[1], "Song B");
    EXPECT_FALSE(core->starter()->inFlight());
    ASSERT_EQ(core->queue()->size(), 1);
    EXPECT_EQ(core->queue()->at(0).songName(), "Song C");
}
