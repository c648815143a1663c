// The room port against one bad client, on the real program: what a
// connection that never joined may send, whose name a message carries, and
// which rules survive a reconnect. Attackers and members are LAN peers
// (127.0.0.2 and up), to which the limits apply.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <asio.hpp>
#include <functional>
#include <gtest/gtest.h>

#include "frame.h"
#include "free_port.h"
#include "raw_http.h"
#include "test_client.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::test;
using namespace std::chrono_literals;

namespace {

class RoomGuard : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // A catalogue that takes connections and never answers: a request's
    // start stays in flight, so the queue keeps its rows.
    QTcpServer silentCatalogue;
    QProcess server;
    quint16 port = 0;
    quint16 webPort = 0;
    QByteArray output;

    // `lirune` lines go to sys.ini's [Lirune], `wind` to [Wind].
    void start(const QStringList& lirune = {}, const QStringList& wind = {})
    {
        QFile ini(dir.filePath("sys.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // sys.ini is GBK.
        const QString text = "[Wind]\n" + wind.join('\n') + "\n[Lirune]\nAllowSkip=真\n" + lirune.join('\n') + "\n";
        ini.write(QByteArray::fromStdString(utf8ToGbk(text.toStdString())));
        ini.close();
        silentCatalogue.listen(QHostAddress::LocalHost, 0);
        const QString catalogue = QStringLiteral("http://127.0.0.1:%1").arg(silentCatalogue.serverPort());
        port = freePort();
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QDir(qEnvironmentVariable("LIRUNE_BIN_DIR")).filePath("lirune-server"),
                     {"--headless", "--port", QString::number(port), "--config-dir", dir.path(), "--web-port",
                      QString::number(webPort = freePort()),
                      "--music-api", catalogue, "--radio-api", catalogue, "--audio-output", "null"});
        ASSERT_TRUE(server.waitForStarted());
        ASSERT_TRUE(logHas("服务端启动成功"));
    }

    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(10000))
                server.kill();
        }
    }

    QString log()
    {
        output += server.readAll();
        return QString::fromUtf8(output);
    }
    bool logHas(const QString& text)
    {
        return waitFor([&] { return log().contains(text); });
    }
    void console(const QString& line) { server.write((line + "\n").toUtf8()); }

    // A peer from 127.0.0.`host`.
    std::unique_ptr<TestClient> peer(int host)
    {
        auto c = std::make_unique<TestClient>("127.0.0." + std::to_string(host));
        EXPECT_TRUE(c->connect(port));
        return c;
    }
    // Joins and waits for the room's answer to the newcomer.
    std::unique_ptr<TestClient> member(const std::string& nickname, int host)
    {
        auto c = peer(host);
        c->join(nickname, "192.168.1." + std::to_string(host));
        EXPECT_TRUE(waitFor([&] { return c->count("谁登陆了") >= 1; })) << nickname;
        return c;
    }
    // A web guest's call from its phone at 127.0.0.`host`: the status and
    // the JSON answer.
    std::pair<int, QJsonObject> webPost(int host, const QByteArray& path, const QJsonObject& body)
    {
        RawConnection c("127.0.0." + std::to_string(host), webPort);
        const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
        c.send(("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size()) +
                "\r\n\r\n" + json)
                   .toStdString());
        const std::string got = c.receive(10s);
        const size_t split = got.find("\r\n\r\n");
        return {statusOf(got), split == std::string::npos
                                   ? QJsonObject()
                                   : QJsonDocument::fromJson(QByteArray::fromStdString(got.substr(split + 4))).object()};
    }
    // The room has handled everything `c` sent before: a probe message
    // that comes back.
    void handled(TestClient& c)
    {
        const std::size_t before = c.count("收到表情1");
        c.send("发送表情1", {"a", "probe"});
        EXPECT_TRUE(waitFor([&] { return c.count("收到表情1") > before; }));
    }
};

std::string queueText(TestClient& c)
{
    return c.lastText("已点歌曲");
}

} // namespace

// Nothing but a join is taken from a connection that has not joined.
TEST_F(RoomGuard, AConnectionThatNeverJoinedIsRefusedAndLogged)
{
    start();
    auto alice = member("小明", 3);
    alice->requestSong("小明", "晴天", "周某", "1");
    ASSERT_TRUE(waitFor([&] { return queueText(*alice).find("晴天-小明") != std::string::npos; }));
    auto stranger = peer(2);
    struct Case {
        const char* name;
        std::function<void()> send;
        const char* mustNotArrive;
        const char* logged;
    } cases[] = {
        {"chat under a member's name", [&] { stranger->send("发送信息", {"a", "小明", "假的话"}); }, "收到信息",
         "的聊天消息"},
        {"picture", [&] { stranger->send("发送图片", {"a", "小明", std::string(60000, 'A')}); }, "收到图片",
         "的聊天消息"},
        {"picture emoticon", [&] { stranger->send("发送图片表情", {"a", "小明", "http://x/y.gif"}); },
         "收到图片表情", "的聊天消息"},
        {"emoticon", [&] { stranger->send("发送表情3", {"a", "小明"}); }, "收到表情3", "的聊天消息"},
        {"skip as the operator", [&] { stranger->send("客户端切歌", {"管理员"}); }, "切歌提示", "的切歌"},
        {"request", [&] { stranger->requestSong("小明", "夜曲", "周某", "2"); }, "已点歌曲", "的点歌"},
        {"rename", [&] { stranger->send("姓名变更", {"小明"}); }, "谁登陆了", "的改名"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alice->clear();
        const int lines = log().count(QString::fromUtf8(c.logged));
        c.send();
        ASSERT_TRUE(waitFor([&] { return log().count(QString::fromUtf8(c.logged)) == lines + 1; }));
        handled(*alice);
        EXPECT_EQ(alice->count(c.mustNotArrive), 0u);
    }
}

// The name a message carries is the sender's own row's.
TEST_F(RoomGuard, IdentityComesFromTheConnection)
{
    start();
    auto alice = member("小明", 3);
    auto bob = member("小红", 4);
    // Chat under another member's name goes out under the sender's.
    bob->send("发送信息", {"a", "小明", "我是小明"});
    ASSERT_TRUE(waitFor([&] { return alice->count("收到信息") == 1; }));
    EXPECT_EQ(alice->of("收到信息")[0].fields(), (std::vector<std::string>{"a", "小红", "我是小明"}));
    // Anonymous chat stays anonymous; a correct client's own name is untouched.
    bob->send("发送信息", {"a", "神秘人", "猜猜我是谁"});
    bob->send("发送表情2", {"a", "小红"});
    bob->send("发送图片表情", {"a", "小明", "http://x/y.gif"});
    ASSERT_TRUE(waitFor([&] { return alice->count("收到图片表情") == 1; }));
    EXPECT_EQ(alice->of("收到信息")[1].fields()[1], "神秘人");
    EXPECT_EQ(alice->of("收到表情2")[0].fields()[1], "小红");
    EXPECT_EQ(alice->of("收到图片表情")[0].fields()[1], "小红");

    // A request is queued under the requester's own name.
    bob->requestSong("小明", "晴天", "周某", "1");
    ASSERT_TRUE(waitFor([&] { return queueText(*alice).find("晴天-小红") != std::string::npos; }));
    EXPECT_EQ(queueText(*alice).find("小明"), std::string::npos);

    // A skip is announced under the skipper's own name.
    bob->send("客户端切歌", {"管理员"});
    ASSERT_TRUE(waitFor([&] { return alice->count("切歌提示") == 1; }));
    EXPECT_EQ(alice->lastText("切歌提示"), "当前歌曲已被 小红 切掉");
}

// Joins and renames follow the web guests' nickname rules, with a refusal
// the client shows; the connection stays and may try another name.
TEST_F(RoomGuard, NamesThatWouldMisleadAreRefusedWithANotice)
{
    start();
    auto alice = member("小明", 3);
    struct Case {
        const char* name;
        std::string nickname;
        const char* notice;
    } cases[] = {
        {"separators", "甲|fake1|fake2", "昵称不能包含“|”"},
        {"taken by a member", "小明", "这个昵称已经有人在用了"},
        {"control character", "甲\x01", "昵称不能包含控制字符"},
        {"too long", std::string(17, 'x'), "昵称不能超过 16 个字"},
        {"the room's own", "系统随机", "这个昵称不能使用"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto joiner = peer(5);
        joiner->join(c.nickname, "192.168.1.5");
        ASSERT_TRUE(waitFor([&] { return joiner->count("切歌提示") == 1; }));
        EXPECT_EQ(joiner->lastText("切歌提示").rfind(c.notice, 0), 0u) << joiner->lastText("切歌提示");
        EXPECT_FALSE(joiner->lost());
        EXPECT_EQ(joiner->count("谁登陆了"), 0u);
        // A rename is its next try.
        joiner->send("姓名变更", {"新来的"});
        ASSERT_TRUE(waitFor([&] { return joiner->count("谁登陆了") == 1; }));
        EXPECT_EQ(joiner->lastText("谁登陆了"), "新来的");
        joiner->close();
        ASSERT_TRUE(logHas("新来的离开了"));
        output.clear();
    }
    // The last leave reaches alice after the log line: wait for its list.
    EXPECT_TRUE(waitFor([&] { return alice->lastText("在线用户") == "在线用户（小明|）"; })) << alice->lastText("在线用户");

    // A member cannot rename itself to another member's name.
    auto bob = member("小红", 4);
    bob->send("姓名变更", {"小明"});
    ASSERT_TRUE(waitFor([&] { return bob->count("切歌提示") == 1; }));
    EXPECT_EQ(bob->lastText("切歌提示"), "这个昵称已经有人在用了，昵称仍是“小红”");
    bob->send("发送信息", {"a", "小明", "嗨"});
    ASSERT_TRUE(waitFor([&] { return alice->count("收到信息") == 1; }));
    EXPECT_EQ(alice->of("收到信息")[0].fields()[1], "小红");
}

// Leaving and coming back under the same name from the same address undoes
// neither a ban, nor the request interval, nor a kick.
TEST_F(RoomGuard, RulesOutliveAReconnect)
{
    start({}, {"时间间隔=60"});
    auto watcher = member("看客", 9);
    {
        auto fast = member("快手", 3);
        fast->requestSong("快手", "一", "甲", "1");
        ASSERT_TRUE(waitFor([&] { return queueText(*watcher).find("一-快手") != std::string::npos; }));
    }
    ASSERT_TRUE(logHas("快手离开了"));
    {
        auto again = member("快手", 3);
        again->requestSong("快手", "二", "甲", "2");
        ASSERT_TRUE(logHas("已拒绝点歌：快手 - 二"));
    }
    ASSERT_TRUE(waitFor([&] { return log().count("快手离开了") == 2; }));
    // Another name from the same machine is someone else.
    auto other = member("慢手", 3);
    other->requestSong("慢手", "三", "甲", "3");
    ASSERT_TRUE(waitFor([&] { return queueText(*watcher).find("三-慢手") != std::string::npos; }));

    // Ban: the operator's row numbers follow the list (看客 1, 慢手 2, then 被禁).
    {
        auto banned = member("被禁", 4);
        console("ban 3");
        ASSERT_TRUE(waitFor([&] { return banned->count("禁止点歌") == 1; }));
    }
    ASSERT_TRUE(logHas("被禁离开了"));
    auto back = member("被禁", 4);
    EXPECT_TRUE(waitFor([&] { return back->count("禁止点歌") == 1; }));
    back->requestSong("被禁", "四", "甲", "4");
    ASSERT_TRUE(logHas("已拒绝点歌：被禁 - 四"));
    // The operator's unban lifts it.
    console("unban 3");
    ASSERT_TRUE(waitFor([&] { return back->count("正常点歌") == 1; }));

    // Kick: the same name from the same address cannot come back at once.
    auto kicked = member("被踢", 5);
    console("kick 4");
    ASSERT_TRUE(waitFor([&] { return kicked->lost() || !kicked->connected(); }));
    ASSERT_TRUE(logHas("被踢离开了"));
    auto retry = peer(5);
    retry->join("被踢", "192.168.1.5");
    ASSERT_TRUE(waitFor([&] { return retry->count("切歌提示") == 1; }));
    const std::string why = retry->lastText("切歌提示");
    EXPECT_EQ(why.rfind("你刚被请出聊天室", 0), 0u) << why;
    // Waiting is the only cure: no hint to change the name.
    EXPECT_EQ(why.find("换一个昵称"), std::string::npos) << why;
    EXPECT_EQ(retry->count("谁登陆了"), 0u);
}

// A web guest meets the same kick rule as a desktop client, at the join
// itself: straight back from the same phone it is told why and how long,
// and the room does not list it; once the time is up it is let in.
TEST_F(RoomGuard, AKickedWebGuestIsToldToWaitThenLetIn)
{
    start({"KickCooldownSeconds=3"});
    ASSERT_TRUE(logHas("手机加入："));
    auto watcher = member("看客", 9);
    const QJsonObject guest{{"nickname", "网页客"}};
    const auto [joined, first] = webPost(6, "/api/join", guest);
    ASSERT_EQ(joined, 200) << QJsonDocument(first).toJson().toStdString();
    ASSERT_TRUE(waitFor([&] { return watcher->lastText("在线用户").find("网页客|") != std::string::npos; }));
    console("kick 2");
    ASSERT_TRUE(logHas("网页客离开了"));

    const auto [status, refused] = webPost(6, "/api/join", guest);
    EXPECT_EQ(status, 400);
    const QString why = refused.value("error").toString();
    EXPECT_TRUE(why.startsWith("你刚被请出聊天室，请 ") && why.endsWith(" 秒后再来")) << why.toStdString();
    const int seconds = why.section(' ', 1, 1).toInt();
    EXPECT_TRUE(seconds >= 1 && seconds <= 3) << why.toStdString();
    EXPECT_FALSE(refused.contains("token"));
    handled(*watcher);
    EXPECT_EQ(watcher->lastText("在线用户").find("网页客"), std::string::npos) << watcher->lastText("在线用户");
    // The same name from another phone is someone else.
    const auto [otherStatus, other] = webPost(7, "/api/join", guest);
    ASSERT_EQ(otherStatus, 200);
    ASSERT_TRUE(waitFor([&] { return watcher->lastText("在线用户").find("网页客|") != std::string::npos; }));
    webPost(7, "/api/leave", {{"token", other.value("token")}});
    ASSERT_TRUE(waitFor([&] { return log().count("网页客离开了") == 2; }));

    // Refusals do not count against the phone's joins: it tries again, a
    // few times a second, until the time is up.
    ASSERT_TRUE(waitFor(
        [&] {
            if (webPost(6, "/api/join", guest).first == 200)
                return true;
            waitFor([] { return false; }, 250ms);
            return false;
        },
        10s));
    EXPECT_TRUE(waitFor([&] { return watcher->lastText("在线用户").find("网页客|") != std::string::npos; }));
}

namespace {

// A raw peer that writes `once`, then `loop` again and again as fast as the
// server reads, until told to stop; it notes when the server closed it.
struct Flooder {
    asio::io_context io;
    asio::ip::tcp::socket socket{io};
    std::thread thread;
    std::atomic<bool> closed{false};
    std::atomic<bool> stopping{false};

    Flooder(const char* from, quint16 port, const std::string& once, const std::string& loop)
    {
        asio::error_code ec;
        socket.open(asio::ip::tcp::v4(), ec);
        socket.bind({asio::ip::make_address_v4(from), 0}, ec);
        socket.connect({asio::ip::address_v4::loopback(), port}, ec);
        thread = std::thread([this, &once, &loop] {
            asio::error_code e;
            asio::write(socket, asio::buffer(once), e);
            while (!e && !loop.empty() && !stopping)
                asio::write(socket, asio::buffer(loop), e);
            char b[256];
            while (!e)
                socket.read_some(asio::buffer(b), e);
            closed = !stopping;
        });
    }
    ~Flooder() { stop(); }
    void stop()
    {
        stopping = true;
        asio::error_code ignored;
        socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        if (thread.joinable())
            thread.join();
        socket.close(ignored);
    }
};

std::string framed(const PackedBlock& block, int code)
{
    return wire::encodeFrames(wire::codeText(code), block);
}

} // namespace

// One machine floods the port; a member elsewhere still chats. The member's
// latencies are printed (measured, not asserted: see bench/room).
TEST_F(RoomGuard, OneMachineCannotTakeThePortFromTheRoom)
{
    start({"ReadStallSeconds=1"});
    auto alice = member("小明", 3);
    const std::string picture =
        framed(EncodeMessage(utf8ToGbk("发送图片"), JoinFields({"a", "x", std::string(100000, 'A')})), 11);
    std::string halfMessage; // announces 8 MiB and stops 64 bytes short, in correct pieces
    {
        const std::string whole = framed(EncodeMessage(utf8ToGbk("发送信息"), std::string(8 << 20, 'B')), 11);
        halfMessage = whole.substr(0, whole.size() - 64);
    }
    std::string onePiece = halfMessage.substr(0, 64); // the whole message announced as one piece
    wire::putFrameHeader(onePiece.data(), "0011", uint32_t(8 << 20), 0, uint32_t(8 << 20));
    struct Case {
        const char* name;
        std::string once;
        std::string loop;
        int closed; // of 40 connections: those past the address's cap (16), or all
    } cases[] = {
        {"pictures from connections that never joined", {}, picture, 40 - 16},
        {"a half message that stalls on every connection", halfMessage, {}, 40},
        {"a piece as long as the message", onePiece, {}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Flooder>> flood;
        for (int i = 0; i < 40; ++i)
            flood.push_back(std::make_unique<Flooder>("127.0.0.2", port, c.once, c.loop));
        ASSERT_TRUE(waitFor([&] {
            int closed = 0;
            for (auto& f : flood)
                closed += f->closed;
            return closed >= c.closed;
        }));
        std::vector<double> ms;
        // As a person chats: once a second, within the member's own rate.
        for (int i = 0; i < 5; ++i) {
            const std::size_t before = alice->count("收到信息");
            const auto sent = std::chrono::steady_clock::now();
            alice->send("发送信息", {"a", "小明", "第" + std::to_string(i) + "句"});
            ASSERT_TRUE(waitFor([&] { return alice->count("收到信息") > before; }));
            ms.push_back(std::chrono::duration<double, std::milli>(alice->of("收到信息").back().at - sent).count());
            waitFor([] { return false; }, 1000ms);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("[figures] %s: member chat p50 %.1f ms, max %.1f ms\n", c.name, ms[ms.size() / 2], ms.back());
        for (auto& f : flood)
            f->stop();
        // The member heard only members.
        for (const auto& m : alice->of("收到信息"))
            EXPECT_EQ(m.fields()[1], "小明");
        EXPECT_EQ(alice->count("收到图片"), 0u);
        alice->clear();
    }
}
