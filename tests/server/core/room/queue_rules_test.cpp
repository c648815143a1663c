// The queue rules over the real dispatcher, a fake link, a fake wall clock and
// the real catalogue for songs' lengths: each rule on and off, what the
// refused requester alone is told, and how the rules meet the interval and
// the fair queue.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>

#include "protocol/gbk.h"
#include "protocol/message.h"
#include "protocol/message_table.h"
#include "server/core/room/catalogue_duration.h"
#include "server/core/room/dispatcher.h"
#include "server/core/room/queue_rules.h"
#include "tests/server/test_catalog.h"
#include "tests/support/fake_room_link.h"
#include "tests/support/wait.h"

using namespace lirune;
using namespace lirune::server;
using lirune::test::FakeRoomLink;
using lirune::test::waitFor;

namespace {

constexpr qint64 kMinute = 60 * 1000;

// The catalogue the length rule asks: a short song and one of a minute and a half.
class Catalogue {
public:
    static test::TestCatalog& get()
    {
        static test::TestCatalog* catalog = [] {
            auto* c = new test::TestCatalog;
            EXPECT_TRUE(c->start({{"qingtian.mp3", "晴天", "周某", "叶惠美", 5.0, ""},
                                  {"long.mp3", "长歌", "某乐队", "长专辑", 90.0, ""}}))
                << c->error;
            return c;
        }();
        return *catalog;
    }
    static std::string id(const std::string& title) { return get().ids.at(title); }
};

// One room: the dispatcher with its rules, members joined by hand.
struct Room {
    FakeRoomLink link;
    UserListModel users;
    QueueModel queue;
    RoomSettings settings;
    NowPlaying now;
    qint64 clock = 0;                // monotonic, for the interval
    qint64 wall = 1'750'000'000'000; // for the cool-down
    RecentSongs recent;
    QueueRules rules{settings, queue, recent, [this] { return wall; },
                     [](const QString& id) { return catalogueDurationMs(Catalogue::get().api, id); }};
    RoomDispatcher room{link, users, queue, settings, now, [this] { return clock; }};
    // The chat lines each member got: sender and text.
    std::vector<std::tuple<ConnectionHandle, std::string, std::string>> lines;
    QString log;

    Room()
    {
        settings.interval = QStringLiteral("0");
        settings.groupName = QStringLiteral("周五歌会");
        room.setQueueRules(&rules);
        link.onSend = [this](ConnectionHandle handle, const std::shared_ptr<const Bytes>& block) {
            const auto m = proto::decodeCommand(*block, proto::Direction::ToClients);
            if (m && m->id == proto::Command::ReceivedText)
                lines.emplace_back(handle, gbkToUtf8(m->fields[1]), gbkToUtf8(m->fields[2]));
        };
        QObject::connect(&room, &RoomDispatcher::logAppended, [this](const QString& text) { log += text; });
    }

    void join(ConnectionHandle handle, const std::string& name)
    {
        link.open.insert(handle);
        room.HandleChannelEvent(
            {ChannelEventKind::Data, handle,
             EncodeMessage(proto::commandWord(proto::Command::UserJoin), JoinFields({name, "127.0.0.1"}))});
    }
    // A request as a client sends it, with `id` for the stream (empty: a
    // song without one); waits while the catalogue is asked.
    void request(ConnectionHandle handle, const std::string& song, const std::string& artists = "周某",
                 const std::string& id = "")
    {
        room.HandleChannelEvent({ChannelEventKind::Data, handle,
                                 EncodeMessage(proto::commandWord(proto::Command::RequestSong),
                                               JoinFields({"x", utf8ToGbk(song), utf8ToGbk(artists), id, "c", "l"}))});
        EXPECT_TRUE(waitFor([this] { return rules.pending() == 0; }));
    }
    // A song played and ended `minutesAgo` before now.
    void played(const std::string& song, const std::string& id, qint64 minutesAgo)
    {
        QueueEntry e;
        e.columns = {"A", QString::fromStdString(song), "周某", QString::fromStdString(id), {}, {}};
        recent.playing(e, wall - minutesAgo * kMinute - 3 * kMinute);
        recent.playing(std::nullopt, wall - minutesAgo * kMinute);
    }
    QString queued() const
    {
        QStringList rows;
        for (const QueueEntry& e : queue.rows())
            rows << e.requester() + QLatin1Char(':') + e.songName();
        return rows.join(QLatin1Char(' '));
    }
    // Every chat line as "handle sender text".
    std::vector<std::string> notices() const
    {
        std::vector<std::string> out;
        for (const auto& [handle, sender, text] : lines)
            out.push_back(std::to_string(handle) + " " + sender + " " + text);
        return out;
    }
};

QueueRuleSettings dupes()
{
    return {.noDuplicates = true};
}
QueueRuleSettings cap(int n)
{
    return {.maxWaitingPerUser = n};
}
QueueRuleSettings cooldown(int minutes)
{
    return {.replayCooldownMinutes = minutes};
}
QueueRuleSettings maxLength(int minutes)
{
    return {.maxSongMinutes = minutes};
}

} // namespace

TEST(QueueRulesTest, EachRuleOnAndOff)
{
    const std::string qingtian = Catalogue::id("晴天");
    const std::string longSong = Catalogue::id("长歌");
    struct Case {
        const char* name;
        QueueRuleSettings rules;
        std::function<void(Room&)> steps; // A is member 1, B member 2
        const char* queued;
        std::vector<std::string> notices;
    } cases[] = {
        {"off: the same song twice",
         {},
         [&](Room& r) {
             r.request(1, "晴天", "周某", qingtian);
             r.request(2, "晴天", "周某", qingtian);
         },
         "A:晴天 B:晴天",
         {}},
        {"dupes: the same id waiting",
         dupes(),
         [&](Room& r) {
             r.request(1, "晴天", "周某", qingtian);
             r.request(2, "晴天（现场版）", "别人", qingtian);
         },
         "A:晴天",
         {"2 周五歌会 《晴天（现场版）》已在队列中"}},
        {"dupes: without id, the same name and artists",
         dupes(),
         [](Room& r) {
             r.request(1, "晴天");
             r.request(2, "晴天", "周某");
             r.request(2, "晴天", "翻唱者");
         },
         "A:晴天 B:晴天",
         {"2 周五歌会 《晴天》已在队列中"}},
        {"dupes: the song playing",
         dupes(),
         [&](Room& r) {
             QueueEntry e;
             e.columns = {"A", "晴天", "周某", QString::fromStdString(qingtian), {}, {}};
             r.recent.playing(e, r.wall);
             r.request(2, "晴天", "周某", qingtian);
             r.recent.playing(std::nullopt, r.wall); // it played out: it may come again
             r.request(2, "晴天", "周某", qingtian);
         },
         "B:晴天",
         {"2 周五歌会 《晴天》已在队列中"}},
        {"off: no cap",
         {},
         [](Room& r) {
             for (const char* s : {"一", "二", "三", "四"})
                 r.request(1, s);
         },
         "A:一 A:二 A:三 A:四",
         {}},
        {"cap 2: the third waits for one to play; others have their own",
         cap(2),
         [](Room& r) {
             for (const char* s : {"一", "二", "三"})
                 r.request(1, s);
             r.request(2, "四");
             r.queue.remove(0); // A's first starts playing
             r.request(1, "五");
         },
         "A:二 B:四 A:五",
         {"1 周五歌会 你已有 2 首歌在等待，最多 2 首"}},
        {"off: no cool-down",
         {},
         [&](Room& r) {
             r.played("晴天", qingtian, 1);
             r.request(1, "晴天", "周某", qingtian);
         },
         "A:晴天",
         {}},
        {"cool-down 30: 12 minutes ago is too soon, 30 is not",
         cooldown(30),
         [&](Room& r) {
             r.played("晴天", qingtian, 12);
             r.request(1, "晴天", "周某", qingtian);
             r.wall += 18 * kMinute;
             r.request(1, "晴天", "周某", qingtian);
         },
         "A:晴天",
         {"1 周五歌会 《晴天》12 分钟前刚播放过，请 18 分钟后再点"}},
        {"cool-down: part minutes ago round down, the wait rounds up",
         cooldown(30),
         [&](Room& r) {
             r.played("晴天", qingtian, 0);
             r.wall += 12 * kMinute + 30 * 1000;
             r.request(1, "晴天", "周某", qingtian);
         },
         "",
         {"1 周五歌会 《晴天》12 分钟前刚播放过，请 18 分钟后再点"}},
        {"off: no length limit", {}, [&](Room& r) { r.request(1, "长歌", "某乐队", longSong); }, "A:长歌", {}},
        {"length 1: the catalogue's minute and a half is too long",
         maxLength(1),
         [&](Room& r) {
             r.request(1, "长歌", "某乐队", longSong);
             r.request(1, "晴天", "周某", qingtian);
             r.request(1, "长歌", "某乐队", longSong); // known now: refused at once
         },
         "A:晴天",
         {"1 周五歌会 《长歌》时长 2 分钟，超过 1 分钟的限制", "1 周五歌会 《长歌》时长 2 分钟，超过 1 分钟的限制"}},
        {"length 2: not longer than the limit",
         maxLength(2),
         [&](Room& r) { r.request(1, "长歌", "某乐队", longSong); },
         "A:长歌",
         {}},
        {"length: a song the catalogue does not know passes",
         maxLength(1),
         [](Room& r) {
             r.request(1, "翻唱", "某人", "");
             r.request(1, "外来", "某人", "999999");
         },
         "A:翻唱 A:外来",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Room r;
        r.settings.queueRules = c.rules;
        r.join(1, "A");
        r.join(2, "B");
        c.steps(r);
        EXPECT_EQ(r.queued().toStdString(), c.queued);
        EXPECT_EQ(r.notices(), c.notices);
        // The log names the rule and the member for every refusal.
        EXPECT_EQ(r.log.count(QStringLiteral("已拒绝点歌（")), qsizetype(c.notices.size())) << r.log.toStdString();
    }
}

TEST(QueueRulesTest, TheLogNamesTheRuleAndTheMember)
{
    Room r;
    r.settings.queueRules = {.noDuplicates = true, .maxWaitingPerUser = 1};
    r.join(1, "A");
    r.join(2, "B");
    r.request(1, "一");
    r.request(1, "二");
    r.request(2, "一");
    EXPECT_TRUE(r.log.contains(QStringLiteral("已拒绝点歌（每人等待上限）：A - 二：你已有 1 首歌在等待，最多 1 首")))
        << r.log.toStdString();
    EXPECT_TRUE(r.log.contains(QStringLiteral("已拒绝点歌（不重复点歌）：B - 一：《一》已在队列中")));
}

// A refused request leaves the member's interval where it was: the next
// request goes through at once.
TEST(QueueRulesTest, ARefusalDoesNotStartTheInterval)
{
    Room r;
    r.settings.interval = QStringLiteral("10");
    r.settings.queueRules = dupes();
    r.join(1, "A");
    r.join(2, "B");
    r.request(1, "一");
    r.clock = 20'000;
    r.request(2, "一"); // refused: B's interval does not start
    EXPECT_EQ(r.users.at(r.users.findHandle(2)).lastRequestMs, -1);
    r.request(2, "二");
    r.clock = 21'000;
    r.request(2, "三"); // within B's interval: refused by it, silently as ever
    r.request(1, "四"); // A's interval ran out long ago
    EXPECT_EQ(r.queued(), "A:一 B:二 A:四");
    EXPECT_EQ(r.notices(), std::vector<std::string>{"2 周五歌会 《一》已在队列中"});
    EXPECT_TRUE(r.log.contains(QStringLiteral("已拒绝点歌：B - 三")));
    EXPECT_EQ(r.users.at(r.users.findHandle(2)).lastRequestMs, 20'000);
}

// With fair queue on, a refused request takes no turn: the order is the one
// the accepted requests alone make.
TEST(QueueRulesTest, ARefusalTakesNoTurnInTheFairQueue)
{
    Room r;
    r.settings.fairQueue = true;
    r.settings.queueRules = {.noDuplicates = true, .maxWaitingPerUser = 2};
    r.join(1, "A");
    r.join(2, "B");
    r.join(3, "C");
    r.request(1, "a1");
    r.request(1, "a2");
    r.request(1, "a3"); // over A's cap
    r.request(2, "a1"); // waiting already
    r.request(2, "b1");
    r.request(3, "c1");
    r.request(2, "b2");
    EXPECT_EQ(r.queued(), "A:a1 B:b1 C:c1 A:a2 B:b2");
    EXPECT_EQ(r.notices(),
              (std::vector<std::string>{"1 周五歌会 你已有 2 首歌在等待，最多 2 首", "2 周五歌会 《a1》已在队列中"}));
}

// A member who leaves while the catalogue is asked for the length is not
// queued for; a row restored after a restart counts toward its nickname's cap.
TEST(QueueRulesTest, TheVerdictFindsTheMemberAsItIsThen)
{
    Room r;
    r.settings.queueRules = {.maxWaitingPerUser = 1, .maxSongMinutes = 5};
    r.join(1, "A");
    QueueEntry restored;
    restored.columns = {"B", "旧歌", "某人", "", "", ""};
    restored.owner = (quint64(1) << 32) | 7;
    r.queue.append(restored);
    r.join(2, "B");
    r.request(2, "新歌"); // B's restored row counts
    r.room.HandleChannelEvent(
        {ChannelEventKind::Data, 1,
         EncodeMessage(proto::commandWord(proto::Command::RequestSong),
                       JoinFields({"A", utf8ToGbk("晴天"), "x", Catalogue::id("晴天"), "1", "1"}))});
    ASSERT_EQ(r.rules.pending(), 1);
    r.link.open.erase(1);
    r.room.HandleChannelEvent({ChannelEventKind::Disconnected, 1, {}});
    ASSERT_TRUE(waitFor([&] { return r.rules.pending() == 0; }));
    EXPECT_EQ(r.queued(), "B:旧歌");
    EXPECT_EQ(r.notices(), std::vector<std::string>{"2 周五歌会 你已有 1 首歌在等待，最多 1 首"});
    EXPECT_TRUE(r.log.contains(QStringLiteral("点歌人已离开，未加入：A - 晴天")));
}

TEST(QueueRulesTest, RecentSongsAreBoundedAndKeepEachSongsLastEnd)
{
    RecentSongs recent;
    const qint64 t0 = 1'750'000'000'000;
    auto entry = [](int n) {
        QueueEntry e;
        e.columns = {"A", QStringLiteral("歌%1").arg(n), "x", QString::number(n), {}, {}};
        return e;
    };
    for (int i = 0; i < RecentSongs::kMaxSongs + 10; ++i)
        recent.playing(entry(i), t0 + i);
    recent.playing(std::nullopt, t0 + RecentSongs::kMaxSongs + 10);
    EXPECT_EQ(recent.songs().size(), size_t(RecentSongs::kMaxSongs));
    EXPECT_FALSE(recent.finishedAt(songKey(entry(5))));
    // Played again: one entry, its latest end.
    recent.playing(entry(100), t0 + 2000);
    recent.playing(std::nullopt, t0 + 3000);
    EXPECT_EQ(recent.finishedAt(songKey(entry(100))), t0 + 3000);
    EXPECT_EQ(std::count_if(recent.songs().begin(), recent.songs().end(),
                            [&](const RecentSongs::Song& s) { return s.key == songKey(entry(100)); }),
              1);
    // A day later only what ended within the day is kept.
    RecentSongs restored;
    restored.restore(recent.songs(), t0 + 3000 + RecentSongs::kMaxAgeMs);
    ASSERT_EQ(restored.songs().size(), 1u);
    EXPECT_EQ(restored.songs().front().name, "歌100");
}
