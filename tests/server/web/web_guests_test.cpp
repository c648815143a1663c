// Web guests against a real server core: membership as the room sees it,
// the leave after the drop time-out (on a clock of the test's own), the
// limits on what a guest sends, and the kick and ban.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <algorithm>
#include <filesystem>

#include "protocol/message_table.h"
#include "protocol/message.h"
#include "server/console/console.h"
#include "server/web/http_exchange.h"
#include "server/web/qr_code.h"
#include "server/web/room_web.h"
#include "server/web/web_guests.h"
#include "server/web/web_server.h"
#include "tests/server/server_fixture.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;
using namespace lirune::server;

namespace {

// Adds to the server fixture a WebGuests bound to the fixture's room, with a clock the test sets
// by hand. Time-outs and rate limits therefore move only when a test advances clock, never with
// wall time.
class WebGuestsTest : public ServerFixture {
protected:
    // Milliseconds: the tests add 60'000 where the room's interval is 60 seconds.
    qint64 clock = 1'000'000;
    std::unique_ptr<WebGuests> guests;
    // Every guestEvent in the order it arrived, paired with the token of the session it targets.
    std::vector<std::pair<QString, QJsonObject>> events;

    void SetUp() override
    {
        ServerFixture::SetUp();
        WebGuests::Options o;
        bindGuestsToRoom(o, *core);
        o.avatarUrl = QStringLiteral("http://192.0.2.1:8080/avatar.png");
        // Captures this, so each call reads the current value of clock, not the value at SetUp.
        o.clock = [this] { return clock; };
        guests = std::make_unique<WebGuests>(o);
        QObject::connect(guests.get(), &WebGuests::guestEvent,
                         [this](const QString& token, const QJsonObject& e) { events.emplace_back(token, e); });
    }

    // Joins a guest and waits until the room lists it.
    GuestSession* joinGuest(const QString& nick, const QString& address = QStringLiteral("192.168.1.23"))
    {
        // The room's size before the join. Waiting for exactly one more row tells the test the
        // room has taken the guest in, which can happen after join has returned.
        const int before = core->users()->size();
        const WebGuests::Result r = guests->join(nick, address);
        EXPECT_TRUE(r.ok()) << r.error.toStdString();
        EXPECT_TRUE(waitFor([&] { return core->users()->size() == before + 1; }));
        return guests->find(r.token);
    }

    int eventsOf(const QString& token, const QString& t)
    {
        int n = 0;
        for (const auto& [k, e] : events)
            n += k == token && e.value("t").toString() == t;
        return n;
    }
};

TestClient::Received last(TestClient& c, const std::string& command)
{
    auto all = c.of(command);
    // Returns an empty Received when the command never arrived, so callers can call text() on the
    // result without checking.
    return all.empty() ? TestClient::Received{} : all.back();
}

// A room display's live feed, open and past its first event.
std::unique_ptr<QTcpSocket> openDisplayFeed(quint16 port)
{
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(waitFor([&] { return s->state() == QAbstractSocket::ConnectedState; }));
    s->write("GET /api/display-events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Waits for the first bytes, so the feed is already past its first event when the caller goes
    // on.
    EXPECT_TRUE(waitFor([&] { return s->bytesAvailable() > 0; }));
    return s;
}

QByteArray pngBytes(int side)
{
    // Noise, so the file is about as big as its pixels.
    QImage image(side, side, QImage::Format_RGB32);
    // A fixed seed gives the same pixels, and so the same file size, on every run.
    QRandomGenerator random(42);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, random.generate() | 0xFF000000u);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG", 0);
    return out;
}

} // namespace

TEST_F(WebGuestsTest, AGuestIsAMemberLikeADesktopClient)
{
    auto desk = joined("桌面用户");
    GuestSession* guest = joinGuest(QStringLiteral("手机访客"));
    ASSERT_TRUE(guest);

    // The room's row carries the phone's address; everyone hears the join.
    const OnlineUser& row = core->users()->at(core->users()->size() - 1);
    EXPECT_EQ(row.nickname, "手机访客");
    EXPECT_EQ(row.address, "192.168.1.23");
    // Two join notices reach desk: one for its own join and one for the guest's.
    ASSERT_TRUE(waitFor([&] { return desk->count("谁登陆了") == 2; }));
    EXPECT_EQ(last(*desk, "谁登陆了").text(), "手机访客");
    // Each name ends with a bar inside the full-width brackets. Here the guest, which joined
    // later, comes first.
    EXPECT_EQ(last(*desk, "在线用户").text(), "在线用户（手机访客|桌面用户|）");
    ASSERT_TRUE(waitFor([&] { return guest->mirror().onlineNames().size() == 2; }));

    // Chat both ways, in the desktop client's own message forms.
    ASSERT_TRUE(guests->sendText(guest, QStringLiteral("  大家好 <b>  ")).ok());
    ASSERT_TRUE(waitFor([&] { return desk->count("收到信息") == 1; }));
    EXPECT_EQ(last(*desk, "收到信息").fields(),
              (std::vector<std::string>{"http://192.0.2.1:8080/avatar.png", "手机访客", "大家好 <b>"}));
    // The emoticon number is part of the command word: 28 gives "收到表情28". Later, 0 and 29 are
    // refused while 1 and 28 are accepted.
    ASSERT_TRUE(guests->sendEmoticon(guest, 28).ok());
    ASSERT_TRUE(waitFor([&] { return desk->count("收到表情28") == 1; }));
    EXPECT_EQ(last(*desk, "收到表情28").fields()[1], "手机访客");

    // The desktop's message fields are avatar, nick and text. The guest receives them as a
    // guestEvent of kind text.
    desk->send("发送信息", {"http://x/a.png", "桌面用户", "你好"});
    ASSERT_TRUE(waitFor([&] {
        for (const auto& [token, e] : events)
            if (token == guest->token() && e.value("kind") == "text" && e.value("text") == "你好")
                return true;
        return false;
    }));
    const QJsonObject state = guest->mirror().state();
    EXPECT_EQ(state.value("chat").toArray().last().toObject().value("nick").toString(), "桌面用户");

    // An explicit leave is the room's leave.
    guests->leave(guest->token());
    ASSERT_TRUE(waitFor([&] { return desk->count("谁离开了") == 1; }));
    EXPECT_EQ(last(*desk, "谁离开了").text(), "手机访客");
    EXPECT_EQ(core->users()->size(), 1);
}

TEST_F(WebGuestsTest, APageSilentPastTheDropTimeOutLeavesTheRoom)
{
    auto desk = joined("桌面用户");
    GuestSession* guest = joinGuest(QStringLiteral("掉线的人"));
    const QString token = guest->token();

    // The guest joined at clock 1'000'000. At this sweep it has been silent 29000 ms, and heard
    // then resets that. At the next sweep it has again been silent 29000 ms, and it stays in the
    // room.
    clock += 29'000;
    guests->sweep();
    guests->heard(guest); // the page's beat
    clock += 29'000;
    guests->sweep();
    // Lets any leave that a sweep might have posted reach the room before the count.
    settle();
    EXPECT_EQ(core->users()->size(), 2) << "heard within the time-out: still a member";
    EXPECT_EQ(desk->count("谁离开了"), 0);

    // The guest has now been silent 29000 + 30001 = 59001 ms since its beat, and this sweep drops
    // it.
    clock += 30'001;
    guests->sweep();
    ASSERT_TRUE(waitFor([&] { return desk->count("谁离开了") == 1; }));
    EXPECT_EQ(last(*desk, "谁离开了").text(), "掉线的人");
    EXPECT_EQ(eventsOf(token, "gone"), 1) << "a feed still open hears it";
    EXPECT_EQ(guests->find(token), nullptr);
    EXPECT_FALSE(guests->wasKicked(token)) << "dropped, not kicked";
    EXPECT_EQ(core->users()->size(), 1);
}

TEST_F(WebGuestsTest, NicknamesTheRoomCannotCarryAreRefused)
{
    auto desk = joined("桌面用户");
    joinGuest(QStringLiteral("小明"));
    // The refused names include names containing separators that this file's messages show on the
    // wire: the bar and the full-width bracket of the user list, and "g【*】c", which sendText also
    // refuses below. Names already in the room are refused as well.
    const struct {
        QString nick;
        bool ok;
    } cases[] = {
        {QStringLiteral(""), false},
        {QStringLiteral("   "), false},
        {QStringLiteral("一二三四五六七八九十一二三四五六七"), false}, // 17 characters
        {QStringLiteral("a|b"), false},
        {QStringLiteral("甲（乙"), false},
        {QStringLiteral("xg【*】cy"), false},
        {QStringLiteral("tab\there"), false},
        {QString(QChar(0xD800)), false}, // a lone surrogate: no text on the wire can hold it
        {QStringLiteral("神秘人"), false},
        {QStringLiteral("桌面用户"), false},   // a desktop member's name
        {QStringLiteral("小明"), false},       // another guest's
        {QStringLiteral("<img src=x>"), true}, // shown as text everywhere
        {QStringLiteral(" 小红 "), true},
    };
    for (const auto& c : cases) {
        const WebGuests::Result r = guests->join(c.nick, QStringLiteral("10.0.0.%1").arg(qHash(c.nick) % 200));
        EXPECT_EQ(r.ok(), c.ok) << c.nick.toStdString() << ": " << r.error.toStdString();
    }
    // Four rows: the desktop member, 小明, and the two accepted names.
    ASSERT_TRUE(waitFor([&] { return core->users()->size() == 4; }));
    // Two connections: the room may take the two joins in either order.
    QStringList names;
    for (const auto& u : core->users()->rows())
        names << u.nickname;
    EXPECT_TRUE(names.contains("小红")) << names.join(',').toStdString();
    EXPECT_TRUE(names.contains("<img src=x>"));
}

TEST_F(WebGuestsTest, SendingIsRateLimitedAndBounded)
{
    auto desk = joined("桌面用户");
    GuestSession* guest = joinGuest(QStringLiteral("话痨"));

    int accepted = 0;
    // Twenty tries while the clock stands still; only the first eight are accepted.
    for (int i = 0; i < 20; ++i)
        accepted += guests->sendText(guest, QStringLiteral("第%1句").arg(i)).ok();
    EXPECT_EQ(accepted, 8) << "a burst of eight, then one a second";
    EXPECT_EQ(guests->sendText(guest, QStringLiteral("再来")).error, "发送太快了，请稍等");
    // At the stated rate of one a second, 2000 ms earn two sends. The text and the first emoticon
    // use them up, so the second emoticon is refused, which shows that texts and emoticons share
    // one limit.
    clock += 2000;
    EXPECT_TRUE(guests->sendText(guest, QStringLiteral("再来")).ok());
    EXPECT_TRUE(guests->sendEmoticon(guest, 1).ok());
    EXPECT_FALSE(guests->sendEmoticon(guest, 1).ok());
    // Nine texts: the burst of eight plus "再来".
    ASSERT_TRUE(waitFor([&] { return desk->count("收到信息") == 9 && desk->count("收到表情1") == 1; }));

    // A minute refills the limit, so the cases below test only the content rules.
    clock += 60'000;
    const struct {
        QString text;
        QString error;
    } texts[] = {
        {QStringLiteral(""), QStringLiteral("不能发送空消息")},
        {QString(501, QChar(u'长')), QStringLiteral("消息不能超过 500 个字")},
        {QStringLiteral("坏g【*】c分隔"), QStringLiteral("消息不能包含“g【*】c”")},
        {QString(500, QChar(u'好')), QString()},
    };
    // The last case, exactly 500 characters, is accepted, and its error is an empty QString.
    for (const auto& t : texts)
        EXPECT_EQ(guests->sendText(guest, t.text).error, t.error) << t.text.left(8).toStdString();
    EXPECT_FALSE(guests->sendEmoticon(guest, 0).ok());
    EXPECT_FALSE(guests->sendEmoticon(guest, 29).ok());

    // Pictures: only pictures, and under 104858 bytes as the desktop client.
    clock += 60'000;
    const QByteArray small = pngBytes(40);
    QByteArray big = pngBytes(200);
    ASSERT_GT(big.size(), 104857);
    EXPECT_TRUE(guests->sendPicture(guest, small.toBase64()).ok());
    EXPECT_EQ(guests->sendPicture(guest, big.toBase64()).error, "图片不能超过100KB");
    // Base64 that decodes to bytes that are not a picture, and text that is not base64 at all, get
    // the same refusal.
    EXPECT_EQ(guests->sendPicture(guest, QByteArray("<script>").toBase64()).error, "只能发送图片");
    EXPECT_EQ(guests->sendPicture(guest, "not base64!").error, "只能发送图片");
    ASSERT_TRUE(waitFor([&] { return desk->count("收到图片") == 1; }));
    // The picture is passed on in field 2 as the same base64 text.
    EXPECT_EQ(last(*desk, "收到图片").fields()[2], small.toBase64().toStdString());

    // Joins per phone address, and searches per guest.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(guests->join(QStringLiteral("客%1").arg(i), QStringLiteral("192.168.1.99")).ok());
    // With the clock standing still, a sixth join from one address succeeds and the seventh is
    // refused.
    EXPECT_TRUE(guests->join(QStringLiteral("客5"), QStringLiteral("192.168.1.99")).ok());
    EXPECT_EQ(guests->join(QStringLiteral("客6"), QStringLiteral("192.168.1.99")).error, "加入太频繁，请稍后再试");
    int searches = 0;
    for (int i = 0; i < 10; ++i)
        searches += guests->maySearch(guest).ok();
    // Six of ten searches pass while the clock stands still.
    EXPECT_EQ(searches, 6);
}

TEST_F(WebGuestsTest, RequestsFollowTheIntervalBanAndSkipRules)
{
    auto desk = joined("桌面用户");
    core->settings()->setIntervalText("60");
    GuestSession* guest = joinGuest(QStringLiteral("点歌的人"));
    // Waits until the guest's mirror has learned the new interval, before the rule is checked.
    ASSERT_TRUE(waitFor([&] { return guest->mirror().intervalSeconds() == 60; }));

    ASSERT_TRUE(guests->sendRequest(guest, QStringLiteral("晴天"), QStringLiteral("周某"), QStringLiteral("42")).ok());
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 1; }));
    const QueueEntry& e = core->queue()->rows().front();
    EXPECT_EQ(e.requester(), "点歌的人");
    EXPECT_EQ(e.songName(), "晴天");
    // The artists land in column 2, and the id lands in columns 3 and 5.
    EXPECT_EQ(e.columns[2], "周某");
    EXPECT_EQ(e.columns[3], "42");
    EXPECT_EQ(e.columns[5], "42");
    // The accepted request started the interval. Exactly 60'000 ms later, a request is allowed
    // again.
    EXPECT_EQ(guests->mayRequest(guest).error, "点歌时间间隔过快！请60秒后再点！");
    clock += 60'000;
    EXPECT_TRUE(guests->mayRequest(guest).ok());

    // The guest's row is the last one, because it joined last.
    core->dispatcher()->banUser(core->users()->size() - 1);
    ASSERT_TRUE(waitFor([&] { return guest->mirror().banned(); }));
    EXPECT_EQ(guests->mayRequest(guest).error, "你已经被禁止点歌了！");
    EXPECT_EQ(eventsOf(guest->token(), "ban"), 1);
    EXPECT_EQ(desk->count("禁止点歌"), 0) << "a ban reaches only its member";
    core->dispatcher()->unbanUser(core->users()->size() - 1);
    ASSERT_TRUE(waitFor([&] { return !guest->mirror().banned(); }));

    // Skipping is refused until the setting allows it, and the guest's mirror must learn the
    // change before skip succeeds.
    EXPECT_EQ(guests->skip(guest).error, "切歌功能已禁止");
    core->settings()->setAllowSkip(true);
    ASSERT_TRUE(waitFor([&] { return guest->mirror().skipAllowed(); }));
    EXPECT_TRUE(guests->skip(guest).ok());
}

// A request the queue rules refuse: the guest alone gets the room's line as
// the page's notice, and the page's interval does not start.
TEST_F(WebGuestsTest, ARefusalIsTheGuestsNoticeAndStartsNoInterval)
{
    auto desk = joined("桌面用户");
    core->settings()->setIntervalText("60");
    core->settings()->setNoDuplicates(true);
    // The desktop member requests the song first, so with duplicates off, the guest's request for
    // the same song is refused.
    desk->requestSong("桌面用户", "晴天", "周某", "42");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 1; }));
    GuestSession* guest = joinGuest(QStringLiteral("点歌的人"));
    ASSERT_TRUE(waitFor([&] { return guest->mirror().intervalSeconds() == 60; }));

    // ok() here only means the request was sent. The refusal arrives later as a notice event for
    // this guest alone.
    ASSERT_TRUE(guests->sendRequest(guest, QStringLiteral("晴天"), QStringLiteral("周某"), QStringLiteral("42")).ok());
    ASSERT_TRUE(waitFor([&] { return eventsOf(guest->token(), "notice") == 1; }));
    for (const auto& [token, e] : events)
        if (e.value("t").toString() == QLatin1String("notice")) {
            EXPECT_EQ(e.value("text").toString(), "《晴天》已在队列中");
            EXPECT_EQ(e.value("line").toString(), "《晴天》已在队列中"); // and in the chat
        }
    EXPECT_EQ(eventsOf(guest->token(), "chat"), 0);
    EXPECT_TRUE(guests->mayRequest(guest).ok());
    // Nor does a second refusal in a row.
    ASSERT_TRUE(guests->sendRequest(guest, QStringLiteral("晴天"), QStringLiteral("周某"), QStringLiteral("42")).ok());
    ASSERT_TRUE(waitFor([&] { return eventsOf(guest->token(), "notice") == 2; }));
    EXPECT_TRUE(guests->mayRequest(guest).ok());
    // A different song is accepted, and only this accepted request starts the interval.
    ASSERT_TRUE(guests->sendRequest(guest, QStringLiteral("七里香"), QStringLiteral("周某"), QStringLiteral("43")).ok());
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 2; }));
    EXPECT_EQ(guests->mayRequest(guest).error, "点歌时间间隔过快！请60秒后再点！");
    EXPECT_EQ(desk->count("收到信息"), 0) << "the refusal reaches only its member";
}

// A web guest's ban outlives a leave as a desktop client's does: back from
// the same phone under the same name, it still may not request.
TEST_F(WebGuestsTest, ABanOutlivesTheGuestsLeave)
{
    GuestSession* guest = joinGuest(QStringLiteral("被禁的"));
    core->dispatcher()->banUser(core->users()->size() - 1);
    ASSERT_TRUE(waitFor([&] { return guest->mirror().banned(); }));
    guests->leave(guest->token());
    ASSERT_TRUE(waitFor([&] { return core->users()->size() == 0; }));

    GuestSession* back = joinGuest(QStringLiteral("被禁的"));
    ASSERT_TRUE(waitFor([&] { return back->mirror().banned(); }));
    EXPECT_EQ(guests->mayRequest(back).error, "你已经被禁止点歌了！");
}

TEST_F(WebGuestsTest, AKickedGuestIsOutAndStaysOut)
{
    auto desk = joined("桌面用户");
    GuestSession* guest = joinGuest(QStringLiteral("捣乱的"));
    const QString token = guest->token();
    core->dispatcher()->kickUser(core->users()->size() - 1);
    ASSERT_TRUE(waitFor([&] { return desk->count("谁离开了") == 1; }));
    EXPECT_EQ(guest->state(), GuestSession::State::Kicked);
    EXPECT_EQ(eventsOf(token, "kicked"), 1);
    EXPECT_EQ(guests->sendText(guest, QStringLiteral("我还在")).error, "你已被请出聊天室");
    EXPECT_EQ(core->users()->size(), 1);
    // Straight back from the same phone: the room's kick rule answers the
    // join itself, so the page is not told it joined a room that refused it.
    const WebGuests::Result back = guests->join(QStringLiteral("捣乱的"), QStringLiteral("192.168.1.23"));
    // The room's kick rule refuses the join, and its answer carries the wait.
    EXPECT_TRUE(back.error.startsWith("你刚被请出聊天室，请 ")) << back.error.toStdString();
    EXPECT_TRUE(back.token.isEmpty());
    // The kicked session does not count as a member.
    EXPECT_EQ(guests->memberCount(), 0);

    // The page that reloads soon learns it was kicked; later the session is
    // forgotten, but not the kick.
    clock += 10'000;
    guests->sweep();
    // At 10000 ms after the sweep following the kick, the session is still found. At 40000 ms it
    // is forgotten, but wasKicked still remembers it.
    EXPECT_EQ(guests->find(token), guest);
    EXPECT_FALSE(guests->wasKicked(token)) << "still known as a session";
    clock += 30'000;
    guests->sweep();
    EXPECT_EQ(guests->find(token), nullptr);
    EXPECT_TRUE(guests->wasKicked(token));
}

TEST_F(WebGuestsTest, TheRoomStoppingOrGoingAwayEndsTheSession)
{
    // A stop ends every guest's session; joins wait for the next start.
    GuestSession* early = joinGuest(QStringLiteral("早来的"));
    // Stopping the room ends the session, and the guest gets a "lost" event.
    core->StopServer();
    ASSERT_TRUE(waitFor([&] { return eventsOf(early->token(), "lost") == 1; }));
    EXPECT_EQ(early->state(), GuestSession::State::Lost);
    EXPECT_EQ(guests->sendText(early, QStringLiteral("还在吗")).error, "已断开连接，请重新加入");
    EXPECT_EQ(guests->join(QStringLiteral("等开门的"), QStringLiteral("10.1.1.2")).error, "聊天室没有开启，请稍后再试");
    ASSERT_TRUE(core->StartServer());

    GuestSession* guest = joinGuest(QStringLiteral("最后一个"));
    const QString token = guest->token();
    // Destroying the room also ends the session; after that, joins get the room-closed error.
    core.reset();
    ASSERT_TRUE(waitFor([&] { return eventsOf(token, "lost") == 1; }));
    EXPECT_EQ(guest->state(), GuestSession::State::Lost);
    EXPECT_EQ(guests->join(QStringLiteral("新来的"), QStringLiteral("10.1.1.1")).error, "聊天室没有开启，请稍后再试");
}

// The process's threads and its open sockets.
struct ProcessCounts {
    int threads = 0;
    int sockets = 0;
};

ProcessCounts processCounts()
{
    ProcessCounts c;
    // Reads the Linux /proc status file. mid(8) skips the eight characters of "Threads:".
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Threads:"))
                c.threads = line.mid(8).trimmed().toInt();
    std::error_code ec;
    // The error_code overloads give zero counts instead of throwing when /proc cannot be read. The
    // descriptors that are sockets link to names starting "socket:", and each bool adds 0 or 1.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", ec))
        c.sockets += std::filesystem::read_symlink(fd.path(), ec).string().starts_with("socket:");
    return c;
}

TEST_F(WebGuestsTest, GuestsHoldNoSocketOrThreadOfTheirOwn)
{
    auto desk = joined("桌面用户");
    settle();
    // Measured after settle, so that the desktop member's connection and threads are already in
    // the baseline.
    const ProcessCounts before = processCounts();
    ASSERT_GT(before.threads, 0);
    ASSERT_GT(before.sockets, 0) << "the room's own port and the desktop member's connection";
    constexpr int kGuests = 50;
    std::vector<GuestSession*> all;
    for (int i = 0; i < kGuests; ++i) {
        // Each guest uses its own address, so the per-address join limit never refuses one.
        const WebGuests::Result r = guests->join(QStringLiteral("访客%1").arg(i), QStringLiteral("10.2.0.%1").arg(i));
        ASSERT_TRUE(r.ok()) << r.error.toStdString();
        all.push_back(guests->find(r.token));
    }
    ASSERT_TRUE(waitFor([&] { return core->users()->size() == kGuests + 1; }));
    // Every guest is a member that hears the room: the last join reached all.
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(all.begin(), all.end(),
                           [](GuestSession* s) { return s->mirror().onlineNames().size() == kGuests + 1; });
    }));
    const ProcessCounts after = processCounts();
    // Fifty guests may add no thread and no socket, since each is a member inside the process, not
    // a connection of its own.
    EXPECT_LE(after.threads, before.threads);
    EXPECT_LE(after.sockets, before.sockets);
}

TEST(WebHttp, RequestsAreReadWholeAndOddOnesRefused)
{
    const struct {
        QByteArray bytes;
        int result;
        QString path;
    } cases[] = {
        {"GET /display HTTP/1.1\r\nHost: x\r\n\r\n", 1, "/display"},
        {"GET /api/search?q=%E6%99%B4&token=t HTTP/1.1\r\n\r\n", 1, "/api/search"},
        {"POST /api/say HTTP/1.1\r\nContent-Length: 5\r\n\r\n{\"a\"", 0, ""},
        {"POST /api/say HTTP/1.1\r\nContent-Length: 999999\r\n\r\n", -1, ""},
        {"POST /api/say HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", -1, ""},
        {"GET http://evil/ HTTP/1.1\r\n\r\n", -1, ""},
        {"HELLO\r\n\r\n", -1, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\n", 0, ""},
        {QByteArray(20000, 'a'), -1, ""},
    };
    for (const auto& c : cases) {
        QByteArray buffer = c.bytes;
        HttpRequestHead head;
        // takeRequest returns 1 for a whole request, 0 when more bytes are needed, and -1 for a
        // request it refuses, with 1024 as the limit. Refused here are a body over the limit, a
        // chunked body, an absolute target, a line that is not a request, and 20000 bytes with no
        // end to the head.
        EXPECT_EQ(takeRequest(buffer, head, 1024), c.result) << c.bytes.left(40).toStdString();
        if (c.result == 1)
            EXPECT_EQ(head.path, c.path);
    }
    QByteArray two = "POST /a HTTP/1.1\r\nContent-Length: 2\r\n\r\nhiGET /b HTTP/1.0\r\n\r\n";
    HttpRequestHead head;
    // Requests sent one after another are taken one at a time. The first takes exactly its 2-byte
    // body and leaves the second whole. HTTP/1.1 keeps the connection alive and 1.0 does not.
    ASSERT_EQ(takeRequest(two, head, 1024), 1);
    EXPECT_EQ(head.body, "hi");
    EXPECT_TRUE(head.keepAlive);
    ASSERT_EQ(takeRequest(two, head, 1024), 1);
    EXPECT_EQ(head.path, "/b");
    EXPECT_FALSE(head.keepAlive);
    EXPECT_TRUE(two.isEmpty());
}

TEST(WebQr, TheCodeHasFinderPatternsAndTheBlockFormTheSameModules)
{
    const QrCode qr = QrCode::encode(QStringLiteral("http://192.168.1.5:8080/"));
    ASSERT_GE(qr.size(), 21);
    // Finder pattern corners: dark outer ring, light ring inside it.
    for (auto [x, y] : {std::pair{0, 0}, {qr.size() - 1, 0}, {0, qr.size() - 1}}) {
        EXPECT_TRUE(qr.dark(x, y));
    }
    // (1,1) lies on the light ring inside the top-left finder, and (3,3) in its dark centre.
    EXPECT_FALSE(qr.dark(1, 1));
    EXPECT_TRUE(qr.dark(3, 3));
    const QStringList lines = qr.toBlocks().split('\n', Qt::SkipEmptyParts);
    // The block form adds four modules of margin on each side and packs two rows into each line. A
    // size of 21 gives 29 columns and (29 + 1) / 2 = 15 lines.
    EXPECT_EQ(lines.size(), (qr.size() + 8 + 1) / 2);
    EXPECT_EQ(lines.first().size(), qr.size() + 8);
    EXPECT_TRUE(qr.toSvg().startsWith("<svg"));
    // Empty text gives an empty code.
    EXPECT_TRUE(QrCode::encode({}).isEmpty());
}

using RoomWebTest = ServerFixture;

TEST_F(RoomWebTest, TheDisplayFollowsWhatTheRoomTellsEveryoneAndNothingElse)
{
    RoomWebOptions o;
    o.anyPort = true;
    o.publicHost = QStringLiteral("192.168.1.5");
    QString error;
    auto web = startRoomWeb(*core, o, &error);
    ASSERT_TRUE(web) << error.toStdString();
    const QString url = QStringLiteral("http://192.168.1.5:%1/").arg(web->port());
    EXPECT_EQ(web->guestUrl(), url);

    // The operator's "qr": the address and the code in block characters.
    OperatorConsole console(core.get());
    // Until qrText is set, the console reports that the phone page is not open.
    EXPECT_EQ(console.handleLine("qr"), "手机网页未开启\n");
    console.qrText = [&] { return joinText(*web); };
    const QString qr = console.handleLine("qr");
    EXPECT_TRUE(qr.startsWith(QStringLiteral("手机扫码或打开 ") + url)) << qr.toStdString();
    EXPECT_TRUE(qr.contains(QChar(0x2588)));
    // One line for the address, plus the block lines: (size + 8 + 1) / 2, written as (size + 9) /
    // 2.
    EXPECT_EQ(qr.count('\n'), 1 + (web->qrCode().size() + 9) / 2);

    auto a = joined("甲");
    auto b = joined("乙");
    a->send("发送信息", {"http://x/a.png", "甲", "<b>大家好</b>"});
    core->dispatcher()->banUser(1);
    ASSERT_TRUE(waitFor([&] { return b->count("禁止点歌") == 1 && b->count("收到信息") == 1; }));
    settle();
    const QJsonObject state = web->displayMirror().state();
    // The display's users list, as the room gives it.
    EXPECT_EQ(state.value("users").toArray(), QJsonArray({"乙", "甲"}));
    EXPECT_EQ(state.value("count").toInt(), 2);
    EXPECT_EQ(state.value("group").toString(), "我的群名称");
    const QJsonArray chat = state.value("chat").toArray();
    // Three chat lines, which include 甲's join line and the message. The ban that followed the
    // message adds no line here.
    ASSERT_EQ(chat.size(), 3);
    EXPECT_EQ(chat[0].toObject().value("text").toString(), "甲 进入了聊天室");
    EXPECT_EQ(chat[2].toObject().value("text").toString(), "<b>大家好</b>");
    EXPECT_FALSE(state.value("banned").toBool()) << "a ban is its member's business only";
    for (const auto& line : chat)
        EXPECT_FALSE(line.toObject().value("text").toString().contains("禁止点歌"));
}

TEST_F(RoomWebTest, ConnectionsAreBoundedAndIdleOnesClosed)
{
    WebServer::Options o;
    o.anyPort = true;
    o.guests.room = core->guestLink();
    o.maxDisplays = 2;
    // Feed connections count toward maxConnections, while maxDisplays caps the display feeds.
    o.maxConnections = 4;
    o.idleMs = 1000;
    o.pingMs = 50;
    WebServer web(o);
    ASSERT_TRUE(web.start());
    auto open = [&](const QByteArray& request) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, web.port());
        // A refused one may be closed before it is seen connected.
        waitFor([&] { return s->state() == QAbstractSocket::ConnectedState; }, std::chrono::seconds(2));
        s->write(request);
        return s;
    };
    auto connected = [](const std::unique_ptr<QTcpSocket>& s) { return s->state() == QAbstractSocket::ConnectedState; };
    const QByteArray display = "GET /api/display-events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

    // A third display feed: the oldest gives way.
    auto d1 = open(display);
    ASSERT_TRUE(waitFor([&] { return d1->bytesAvailable() > 0; }));
    auto d2 = open(display);
    auto d3 = open(display);
    // The third display feed pushes out the oldest one, d1.
    ASSERT_TRUE(waitFor([&] { return !connected(d1); }));
    settle(std::chrono::milliseconds(300));
    EXPECT_TRUE(connected(d2));
    EXPECT_TRUE(connected(d3));

    // A connection that sends nothing is closed after the idle time; feeds stay.
    auto silent = open({});
    ASSERT_TRUE(waitFor([&] { return !connected(silent); }));
    EXPECT_TRUE(connected(d3));

    // Past the limit (feeds counted) a new connection is refused at once.
    auto r1 = open("GET /app.css HTTP/1.1\r\n\r\n");
    auto r2 = open("GET /app.css HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return r1->bytesAvailable() > 0 && r2->bytesAvailable() > 0; }));
    // d2, d3, r1 and r2 make four connections, which is maxConnections, so this fifth connection
    // is closed without a byte.
    auto refused = open("GET /app.css HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return !connected(refused); }));
    EXPECT_EQ(refused->readAll(), QByteArray());
}

TEST_F(RoomWebTest, AFeedThatStopsReadingIsClosedRatherThanBufferedWithoutEnd)
{
    WebServer::Options o;
    o.anyPort = true;
    o.guests.room = core->guestLink();
    o.maxFeedBacklog = 1024 * 1024;
    WebServer web(o);
    ASSERT_TRUE(web.start());
    auto open = [&] { return openDisplayFeed(web.port()); };
    auto asleep = open(); // a display whose page froze: it reads no more
    auto awake = open();
    // A one-byte read buffer makes Qt stop draining the socket. The kernel buffers fill, and the
    // server's backlog for this feed grows.
    asleep->setReadBufferSize(1);

    // Far more than the system's socket buffers hold: long chat lines.
    const std::string line(32 * 1024, 'a');
    const std::string payload = JoinFields({"http://x/a.png", "jia", line});
    // 1024 lines of about 32 KiB each, far past the 1 MiB backlog set above.
    for (int i = 0; i < 1024; ++i) {
        web.roomMessage(proto::commandWord(proto::Command::ReceivedText), payload);
        QCoreApplication::processEvents();
        // awake is drained every round, so its backlog stays small.
        awake->readAll();
    }
    // The sleeper wakes: its feed was cut, so it finds it closed (and would
    // open a new one); the reader kept up and is still fed.
    asleep->setReadBufferSize(0);
    EXPECT_TRUE(waitFor([&] {
        asleep->readAll();
        return asleep->state() != QAbstractSocket::ConnectedState;
    }));
    EXPECT_EQ(awake->state(), QAbstractSocket::ConnectedState);
}

TEST_F(RoomWebTest, APageThatWasAwayWhenItsGuestWasKickedStillLearnsIt)
{
    qint64 clock = 1'000'000;
    WebServer::Options o;
    o.anyPort = true;
    o.guests.room = core->guestLink();
    o.guests.clock = [&clock] { return clock; };
    WebServer web(o);
    ASSERT_TRUE(web.start());
    const WebGuests::Result joined = web.guests()->join(QStringLiteral("捣乱的"), QStringLiteral("192.168.1.30"));
    ASSERT_TRUE(joined.ok()) << joined.error.toStdString();
    ASSERT_TRUE(waitFor([&] { return core->users()->size() == 1; }));
    // The phone sleeps; meanwhile the operator kicks its guest, and the
    // session is long forgotten when the page wakes.
    core->dispatcher()->kickUser(0);
    ASSERT_TRUE(waitFor([&] { return core->users()->size() == 0; }));
    // Three sweeps, each a minute later, forget the session, but the kick is still known.
    for (int i = 0; i < 3; ++i) {
        clock += 60'000;
        web.guests()->sweep();
    }
    ASSERT_EQ(web.guests()->find(joined.token), nullptr);

    // The page opens its feed again: it hears that it was kicked (so it does
    // not join again by itself), not merely that its session is gone.
    QTcpSocket page;
    page.connectToHost(QHostAddress::LocalHost, web.port());
    ASSERT_TRUE(waitFor([&] { return page.state() == QAbstractSocket::ConnectedState; }));
    // The page identifies itself by its token in the query.
    page.write("GET /api/events?token=" + joined.token.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray got;
    ASSERT_TRUE(waitFor([&] {
        got += page.readAll();
        return got.contains("data: ");
    })) << got.toStdString();
    EXPECT_TRUE(got.contains(R"(data: {"t":"kicked"})")) << got.toStdString();
    // Any other token is simply gone.
    QTcpSocket other;
    other.connectToHost(QHostAddress::LocalHost, web.port());
    ASSERT_TRUE(waitFor([&] { return other.state() == QAbstractSocket::ConnectedState; }));
    // A token never issued gets "gone", not "kicked".
    other.write("GET /api/events?token=0123 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    got.clear();
    ASSERT_TRUE(waitFor([&] {
        got += other.readAll();
        return got.contains("data: ");
    }));
    EXPECT_TRUE(got.contains(R"(data: {"t":"gone"})")) << got.toStdString();
}

TEST_F(RoomWebTest, AFeedThatGivesWayIsClosedEvenIfItsPageReadsNoMore)
{
    WebServer::Options o;
    o.anyPort = true;
    o.guests.room = core->guestLink();
    o.maxDisplays = 1;
    o.idleMs = 300;
    // The backlog limit is set high enough that it never trips, leaving only the giving way under
    // test.
    o.maxFeedBacklog = qint64(1) << 30; // only the giving way is under test
    WebServer web(o);
    ASSERT_TRUE(web.start());
    auto open = [&] { return openDisplayFeed(web.port()); };
    auto asleep = open();
    asleep->setReadBufferSize(1);
    const std::string payload = JoinFields({"http://x/a.png", "jia", std::string(32 * 1024, 'a')});
    qint64 sent = 0;
    for (int i = 0; i < 1024; ++i) {
        web.roomMessage(proto::commandWord(proto::Command::ReceivedText), payload);
        sent += static_cast<qint64>(payload.size());
        QCoreApplication::processEvents();
    }
    // Another display takes the only place: the sleeper's connection, with
    // most of what was sent still waiting, does not linger past the idle time.
    auto next = open();
    settle(std::chrono::milliseconds(1000));
    asleep->setReadBufferSize(0);
    qint64 received = 0;
    EXPECT_TRUE(waitFor([&] {
        received += asleep->readAll().size();
        return asleep->state() != QAbstractSocket::ConnectedState;
    }));
    // Fewer bytes were read than were sent, so the queued data was dropped along with the
    // connection.
    EXPECT_LT(received, sent) << "the waiting data was dropped with the connection";
    EXPECT_EQ(next->state(), QAbstractSocket::ConnectedState);
}
