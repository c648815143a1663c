// When the queued songs will play and "you're next", on the whole core
// playing from the real catalogue service, seen by real clients.
#include <QRegularExpression>
#include <mutex>

#include "server/console/console.h"
#include "server/core/playback/scheduler.h"
#include "server/core/room/next_up_notice.h"
#include "server/core/room/queue_rules.h"
#include "server/core/room/queue_times.h"
#include "tests/server/playback_fixture.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;
using namespace std::chrono_literals;

namespace {

// The server's own chat lines a client got.
std::vector<std::string> serverLines(TestClient& c)
{
    std::vector<std::string> out;
    for (const auto& m : c.of("收到信息"))
        if (m.fields().size() == 3 && m.fields()[1] == "服务端")
            out.push_back(m.fields()[2]);
    return out;
}

} // namespace

class QueueTimesFlow : public PlaybackFixture {
protected:
    // A quarter of real time: a four-second song lasts long enough for a
    // busy machine to look at the queue behind it before it ends.
    double speed() const override { return 0.25; }
    // Lets what the room would wrongly send arrive, before checking it did not.
    void settle(std::chrono::milliseconds ms)
    {
        waitFor([] { return false; }, ms);
    }
};

// The lengths come from the catalogue; the song ahead holds the queue back
// by what is left of it, and while it is paused the times wait with it.
TEST_F(QueueTimesFlow, TimesAddTheCatalogueLengthsBehindThePausedSong)
{
    auto a = joined("A");
    request(*a, "A", "长歌", "某乐队");
    ASSERT_TRUE(waitFor([&] { return state() == AudioEngine::State::Playing; }, 5s));
    ASSERT_TRUE(waitFor([&] { return core->player()->ChannelLength(core->starter()->channel()) > 0; }));
    core->scheduler()->PauseSong();
    ASSERT_TRUE(waitFor([&] { return state() == AudioEngine::State::Paused; }));
    request(*a, "A", "Song B", "Ann/Ben");
    request(*a, "A", "Song C", "Cat");
    QueueTimes* times = core->queueTimes();
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 2; }));
    // Until the catalogue answers, a row counts as the average (the long
    // song's 30 s, the only length known); then as its own 4 s.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto until = times->secondsUntil();
            return until.size() == 2 && std::abs(until[1] - until[0] - 4) < 0.2 &&
                   std::abs(times->averageSeconds() - (30 + 4 + 4) / 3.0) < 0.3;
        },
        5s))
        << ::testing::PrintToString(times->secondsUntil()) << " average " << times->averageSeconds();
    EXPECT_TRUE(times->paused());
    const double left = 30 - core->player()->livePosition(core->starter()->channel());
    EXPECT_NEAR(times->secondsUntil()[0], left, 0.2);

    // Half a second later the paused song still holds them back as long.
    const auto before = times->secondsUntil();
    settle(500ms);
    EXPECT_NEAR(times->secondsUntil()[0], before[0], 0.05);

    OperatorConsole console(core.get());
    const QString table = console.handleLine("queue");
    EXPECT_TRUE(table.startsWith("1\tSong B\tAnn/Ben\tA\t")) << table.toStdString();
    // About half a minute, then 34 s: the operator reads a clock time and the wait.
    EXPECT_TRUE(table.contains(QRegularExpression("^1\t.*\t预计 \\d\\d:\\d\\d（(即将播放|约 1 分钟后)）\n"
                                                  "2\t.*\t预计 \\d\\d:\\d\\d（约 1 分钟后）\n$")))
        << table.toStdString();

    // Skipped: nothing holds Song B back, so it starts now and Song C after it.
    core->scheduler()->SkipSong();
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 1 && state() == AudioEngine::State::Playing; }, 5s));
    core->scheduler()->PauseSong();
    ASSERT_TRUE(waitFor([&] {
        const auto until = times->secondsUntil();
        return until.size() == 1 && until[0] <= 4.1;
    })) << ::testing::PrintToString(times->secondsUntil());
}

// Each requester alone hears that their song is next, once, when it is next
// behind a song that plays: not when it starts at once.
TEST_F(QueueTimesFlow, YoureNextReachesOnlyTheRequesterOncePerSong)
{
    auto a = joined("A");
    auto b = joined("B");
    auto c = joined("C");
    std::vector<std::pair<ConnectionHandle, QString>> told;
    QObject::connect(core->nextUp(), &NextUpNotice::told,
                     [&](ConnectionHandle h, const QString& song) { told.emplace_back(h, song); });

    request(*a, "A", "长歌", "某乐队");
    ASSERT_TRUE(waitFor([&] { return state() == AudioEngine::State::Playing; }, 5s));
    request(*b, "B", "Song B", "Ann/Ben");
    ASSERT_TRUE(waitFor([&] { return !serverLines(*b).empty(); }, 5s));
    request(*c, "C", "Song C", "Cat");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 2; })); // two connections: one at a time
    request(*a, "A", "晴天", "周某");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 3; }));
    settle(300ms);
    EXPECT_EQ(serverLines(*b), std::vector<std::string>{"下一首就是你点的《Song B》"});
    EXPECT_TRUE(serverLines(*a).empty());
    EXPECT_TRUE(serverLines(*c).empty());

    // Song B plays: Song C is next now.
    core->scheduler()->SkipSong();
    ASSERT_TRUE(waitFor([&] { return !serverLines(*c).empty(); }, 5s));
    settle(300ms);
    EXPECT_EQ(serverLines(*c), std::vector<std::string>{"下一首就是你点的《Song C》"});
    EXPECT_EQ(serverLines(*b).size(), 1u);
    EXPECT_TRUE(serverLines(*a).empty());
    // A pause and new rows behind it do not tell C again.
    core->scheduler()->PauseSong();
    request(*b, "B", "Song B", "Ann/Ben");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 3; }));
    settle(300ms);
    EXPECT_EQ(serverLines(*c).size(), 1u);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].second, "Song C");
}

// An idle room starts the request at once: nobody is told it is next.
TEST_F(QueueTimesFlow, ASongThatStartsAtOnceIsNotNext)
{
    auto a = joined("A");
    request(*a, "A", "晴天", "周某");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 1; }, 5s));
    settle(300ms);
    EXPECT_TRUE(serverLines(*a).empty());
}

// The song id is the requesting client's text: only a catalogue id is looked
// up, each once; the others count as the average.
TEST_F(QueueTimesFlow, OnlyCatalogueIdsAreLookedUpOnce)
{
    std::mutex mutex; // the look-ups run on a worker
    std::vector<std::string> asked;
    QueueTimes times(*core->queue(), *core->starter(), *core->player(), [&](const std::string& id) {
        std::lock_guard lock(mutex);
        asked.push_back(id);
        return std::optional<double>(60);
    });
    core->StopServer(); // nothing starts: the rows stay
    for (const char* id : {"12", "1&x=2", "12", "", "34"})
        core->dispatcher()->AddToQueue(1, {"A", "歌", "x", id, id, id});
    ASSERT_TRUE(waitFor([&] { return times.averageSeconds() == 60 && times.secondsUntil().size() == 5; }));
    settle(200ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked, (std::vector<std::string>{"12", "34"}));
    const auto until = times.secondsUntil();
    for (size_t i = 1; i < until.size(); ++i)
        EXPECT_NEAR(until[i] - until[i - 1], 60, 0.01) << i;
}

// With the length rule on, each song's length is asked once between the
// rules and the times, whichever of them asks first.
TEST_F(QueueTimesFlow, TheRulesAndTheTimesAskTheCatalogueOnceBetweenThem)
{
    std::mutex mutex; // the look-ups run on workers
    std::vector<std::string> asked;
    const auto note = [&](const std::string& id) {
        std::lock_guard lock(mutex);
        asked.push_back(id);
    };
    RoomSettings settings;
    settings.queueRules.maxSongMinutes = 10;
    RecentSongs recent;
    QueueRules rules(
        settings, *core->queue(), recent, [] { return qint64(0); },
        [&](const QString& id) {
            note(id.toStdString());
            return std::optional<qint64>(60000);
        });
    QueueTimes times(*core->queue(), *core->starter(), *core->player(), [&](const std::string& id) {
        note(id);
        return std::optional<double>(60);
    });
    shareSongLengths(rules, times);
    core->StopServer(); // nothing starts: the rows stay

    // The rules ask first; the row they let in is not asked again.
    QueueEntry first;
    first.columns = {"A", "歌", "x", "12", "12", "12"};
    bool admitted = false;
    rules.check(first, [&](const std::optional<QueueRules::Refusal>& refusal) {
        admitted = !refusal;
        core->dispatcher()->AddToQueue(1, {"A", "歌", "x", "12", "12", "12"});
    });
    ASSERT_TRUE(waitFor([&] { return admitted && times.secondsUntil().size() == 1; }));
    // The times ask first; the rules then judge at once.
    core->dispatcher()->AddToQueue(1, {"A", "歌二", "x", "34", "34", "34"});
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return asked.size() == 2;
    }));
    settle(200ms);
    QueueEntry second;
    second.columns = {"B", "歌二", "x", "34", "34", "34"};
    bool judgedAtOnce = false;
    rules.check(second, [&](const std::optional<QueueRules::Refusal>&) { judgedAtOnce = true; });
    EXPECT_TRUE(judgedAtOnce);
    settle(200ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked, (std::vector<std::string>{"12", "34"}));
}
