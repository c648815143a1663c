/*
 * Drives a running ServerCore through the shared ServerFixture with real TestClient connections:
 * joins and leaves, chat relay, song requests, bans and kicks, settings broadcasts, skips,
 * progress values, stop and restart, and the sys.ini file. Delivery is asynchronous, so each check
 * first waits with waitFor until a message, queue size or log line appears. Where a test must
 * prove that something did not happen, it calls settle or sends a later marker message on the same
 * connection, then checks that nothing extra arrived. The fixture's core and dir carry state
 * within each test, and some tests replace the core to change its options.
 */
#include <QFile>
#include <QRegularExpression>

#include "server/core/playback/scheduler.h"
#include "tests/server/server_fixture.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;
using namespace std::chrono_literals;

namespace {

// Returns the command names of the last message whose command is first, plus every message after
// it, in arrival order; it returns an empty list if first never arrived. For example, messages X,
// F, Y, F, Z with first F give {F, Z}.
std::vector<std::string> commandsAfterLast(TestClient& c, const std::string& first)
{
    auto all = c.messages();
    std::vector<std::string> out;
    // The `i-- > 0` form counts an unsigned index down to 0 without wrapping, and the body never
    // runs on an empty list.
    for (size_t i = all.size(); i-- > 0;)
        if (all[i].command == first) {
            for (size_t j = i; j < all.size(); ++j)
                out.push_back(all[j].command);
            // Stopping here ties the result to the latest occurrence, so earlier snapshots of the
            // same command are ignored.
            break;
        }
    return out;
}

} // namespace

using ServerCoreTest = ServerFixture;

// Uses the fixture's fresh config directory, so every value checked here is a built-in default.
TEST_F(ServerCoreTest, StartsWithDefaultsAndLogsInOrder)
{
    EXPECT_EQ(core->settings()->intervalText(), "1");
    EXPECT_EQ(core->settings()->groupName(), "我的群名称");
    EXPECT_TRUE(core->settings()->voiceEnabled());
    EXPECT_FALSE(core->settings()->allowSkip());
    EXPECT_FALSE(core->settings()->randomPlay());
    EXPECT_EQ(core->scheduler()->requestTimer()->interval(), 3000);
    EXPECT_TRUE(core->scheduler()->requestTimer()->isActive());
    const QString log = core->logText();
    const QStringList expected = {"==lirune-serverV4.5==", "\r\n\r\n服务端启动中....", "\r\n服务端启动成功\r\n",
                                  "\r\n音乐系统开启中....\r\n", "音乐系统初始化成功\r\n"};
    // Each expected line must be found at or after the previous match's start plus one, which
    // enforces their order; a missing line gives -1 and fails EXPECT_GE.
    qsizetype at = 0;
    for (const QString& line : expected) {
        const qsizetype found = log.indexOf(line, at);
        EXPECT_GE(found, at) << line.toStdString();
        at = found + 1;
    }
    // The config-read line appears only after a sys.ini has been loaded, as in
    // SysIniRoundTripsAsGbk.
    EXPECT_FALSE(log.contains("读取配置文件完成"));
}

TEST_F(ServerCoreTest, ThreeJoinsSendTheListNewestFirstAndTheSnapshotToEveryone)
{
    auto a = joined("A");
    auto b = joined("B");
    auto c = joined("C");
    for (TestClient* client : {a.get(), b.get(), c.get()}) {
        // The announcement of C's join is the last command of the snapshot. Once a client has it,
        // the commands before it have arrived too, so the exact checks below can run without
        // waiting.
        ASSERT_TRUE(waitFor([&] { return client->lastText("谁登陆了") == "C"; }));
        // Nicknames are listed newest first, each followed by a bar.
        EXPECT_EQ(client->lastText("在线用户"), "在线用户（C|B|A|）");
        // Every client, not only the newcomer, receives the whole snapshot in this fixed order.
        EXPECT_EQ(commandsAfterLast(*client, "在线用户"),
                  (std::vector<std::string>{"在线用户", "已点歌曲", "首次获取", "时间间隔", "切歌按钮显示",
                                            "群名称和人数", "谁登陆了"}));
        // Nothing has played: the first-fetch reads as two fields.
        EXPECT_EQ(client->of("首次获取").back().fields(), (std::vector<std::string>{"", "当前暂无播放歌曲"}));
        EXPECT_EQ(client->lastText("时间间隔"), "1");
        EXPECT_EQ(client->lastText("切歌按钮显示"), "假");
        EXPECT_EQ(client->of("群名称和人数").back().fields(), (std::vector<std::string>{"我的群名称", "3"}));
        EXPECT_EQ(client->lastText("已点歌曲"), "");
    }
    EXPECT_EQ(core->users()->size(), 3);
    EXPECT_EQ(core->users()->at(2).nickname, "C");
    EXPECT_EQ(core->users()->at(2).address, "127.0.0.1");
    EXPECT_EQ(requestStateText(core->users()->at(2).requestState), "正常点歌");
    // The join time uses a four-digit year and no leading zeros in the month or day.
    EXPECT_TRUE(QRegularExpression("^\\d{4}-[1-9]\\d?-[1-9]\\d? \\d{1,2}:\\d{1,2}:\\d{1,2}$")
                    .match(core->users()->at(0).joinedAt)
                    .hasMatch())
        << core->users()->at(0).joinedAt.toStdString();
    EXPECT_EQ(core->dispatcher()->usersCaption(), "当前在线用户人数为：3人");
    EXPECT_TRUE(core->logText().contains("\r\nC登陆点歌"));
}

TEST_F(ServerCoreTest, TheSnapshotListsTheQueueRowByRow)
{
    // Interval "0" keeps the second request from the same connection from being refused as too
    // soon.
    core->settings()->setIntervalText("0");
    auto a = joined("A");
    a->requestSong("A", "晴天", "周某", "11");
    a->requestSong("A", "稻香", "周某", "12");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 2; }));
    auto b = joined("B");
    // The newcomer gets one row message per queued song in queue order, while the combined list
    // below runs newest first.
    ASSERT_TRUE(waitFor([&] { return b->count("当前点歌列表") == 2; }));
    auto rows = b->of("当前点歌列表");
    EXPECT_EQ(rows[0].text(), "晴天-A");
    EXPECT_EQ(rows[1].text(), "稻香-A");
    EXPECT_EQ(b->lastText("已点歌曲"), "稻香-A|晴天-A|");
}

TEST_F(ServerCoreTest, RepeatedAndEmptyJoins)
{
    auto a = joined("A");
    // A second join on the same connection overwrites that row's nickname and address instead of
    // adding a row.
    a->join("A2", "10.0.0.9");
    ASSERT_TRUE(waitFor([&] { return a->lastText("谁登陆了") == "A2"; }));
    ASSERT_EQ(core->users()->size(), 1);
    EXPECT_EQ(core->users()->at(0).nickname, "A2");
    EXPECT_EQ(core->users()->at(0).address, "10.0.0.9");

    // A join with one field adds no row but is still announced.
    auto b = connectClient();
    b->send("用户加入", {"B"});
    ASSERT_TRUE(waitFor([&] { return a->lastText("谁登陆了") == "B"; }));
    EXPECT_EQ(core->users()->size(), 1);

    // A join with nothing in it is dropped whole (a member's chat marks the
    // point: b, never joined, may not chat).
    const size_t before = a->messages().size();
    b->sendRaw("用户加入", "");
    settle();
    a->send("发送信息", {"u", "A2", "marker"});
    ASSERT_TRUE(waitFor([&] { return a->count("收到信息") == 1; }));
    EXPECT_EQ(a->messages().size(), before + 1);
}

TEST_F(ServerCoreTest, ChatIsRelayedUnchangedToEveryoneIncludingTheSender)
{
    auto a = joined("A");
    auto b = joined("B");
    // Payloads are built with the raw separator, and text fields are GBK-encoded, so each
    // comparison below is byte for byte.
    const std::string sep(FieldSeparator);
    struct Case {
        std::string sent, received, payload;
    } cases[] = {
        {"发送信息", "收到信息", utf8ToGbk("http://x/a.png") + sep + "A" + sep + utf8ToGbk("你好，世界")},
        {"发送图片", "收到图片", "u" + sep + "A" + sep + "aGVsbG8="},
        {"发送图片表情", "收到图片表情", "u" + sep + "A" + sep + "http://x/e.gif"},
        {"发送表情1", "收到表情1", "u" + sep + "A"},
        {"发送表情28", "收到表情28", "u" + sep + "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        // Counts taken before each case let every case measure only its own relay, although
        // earlier cases left messages behind.
        const size_t aBefore = a->count(c.received), bBefore = b->count(c.received);
        a->sendRaw(c.sent, c.payload);
        ASSERT_TRUE(
            waitFor([&] { return a->count(c.received) == aBefore + 1 && b->count(c.received) == bBefore + 1; }));
        EXPECT_EQ(a->of(c.received).back().payload, c.payload);
        EXPECT_EQ(b->of(c.received).back().payload, c.payload);
    }
    // Without a sender's name there is nothing to relay.
    a->sendRaw("发送信息", "just one field");
    // Not a word of the family: nothing is relayed.
    a->send("发送表情29", {"u", "A"});
    a->send("发送表情01", {"u", "A"});
    settle();
    // The only one of these counts is from the loop's first emoticon case; emoticon 29 and the
    // zero-padded 01 add nothing, and 01 is not treated as 1.
    EXPECT_EQ(a->count("收到表情29") + a->count("收到表情01") + a->count("收到表情1"), 1u);
    // The one relay here comes from the loop, so the one-field chat was dropped.
    EXPECT_EQ(a->count("收到信息"), 1u);
}

TEST_F(ServerCoreTest, SongRequestsNeedSixFieldsAndStandTwice)
{
    core->settings()->setIntervalText("0");
    auto a = joined("A");
    const size_t queueBroadcasts = a->count("已点歌曲");
    // Five fields are rejected outright: nothing is queued and no queue broadcast goes out.
    a->send("点播歌曲", {"A", "晴天", "周某", "1", "1"}); // five fields
    settle();
    EXPECT_EQ(core->queue()->size(), 0);
    EXPECT_EQ(a->count("已点歌曲"), queueBroadcasts);

    a->requestSong("A", "晴天", "周某", "1");
    a->requestSong("A", "晴天", "周某", "1");
    // An empty id still makes six fields thanks to the trailing separator.
    a->requestSong("A", "无名", "某人", "");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 3; }));
    EXPECT_EQ(core->queue()->at(0).columns[3], "1");
    // Row 2 is the empty-id request, and its column 5 holds the empty id.
    EXPECT_EQ(core->queue()->at(2).columns[5], "");
    // Both identical requests stand as separate rows, and the list runs newest first.
    ASSERT_TRUE(waitFor([&] { return a->lastText("已点歌曲") == "无名-A|晴天-A|晴天-A|"; }));
    EXPECT_EQ(core->dispatcher()->queueCaption(), "当前已点歌曲数量为：3首");
}

TEST_F(ServerCoreTest, TheServerEnforcesTheRequestInterval)
{
    core->settings()->setIntervalText("60");
    auto a = joined("A");
    auto b = joined("B");
    a->requestSong("A", "一", "x", "1");
    a->requestSong("A", "二", "x", "2"); // too soon
    b->requestSong("B", "三", "x", "3"); // another connection
    // The queue reaching two shows the requests from both connections were accepted; the interval
    // is kept per connection.
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 2; }));
    // A's second request has been handled once it is refused.
    ASSERT_TRUE(waitFor([&] { return core->logText().contains("已拒绝点歌"); }));
    EXPECT_EQ(core->queue()->size(), 2);
    // Requests of two connections may arrive in either order.
    const QStringList names = {core->queue()->at(0).songName(), core->queue()->at(1).songName()};
    EXPECT_TRUE(names.contains("一") && names.contains("三")) << names.join(",").toStdString();
    EXPECT_TRUE(core->logText().contains("已拒绝点歌"));
}

TEST_F(ServerCoreTest, BanAndUnbanReachOnlyThatUserAndAreEnforced)
{
    core->settings()->setIntervalText("0");
    auto a = joined("A");
    auto b = joined("B");
    // Index 1 is B's row, since rows follow join order.
    core->dispatcher()->banUser(1);
    ASSERT_TRUE(waitFor([&] { return b->count("禁止点歌") == 1; }));
    // The ban notice carries a single NUL byte as its payload.
    EXPECT_EQ(b->of("禁止点歌")[0].payload, std::string(1, '\0'));
    EXPECT_EQ(requestStateText(core->users()->at(1).requestState), "禁止点歌");
    b->requestSong("B", "不该入队", "x", "1");
    a->requestSong("A", "入队", "x", "2");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 1; }));
    // The two connections may be handled in either order. settle gives B's request time to arrive
    // before the size check, so an accepted ban breach would show.
    settle();
    EXPECT_EQ(core->queue()->size(), 1);
    EXPECT_EQ(core->queue()->at(0).songName(), "入队");

    core->dispatcher()->unbanUser(1);
    ASSERT_TRUE(waitFor([&] { return b->count("正常点歌") == 1; }));
    EXPECT_EQ(requestStateText(core->users()->at(1).requestState), "正常点歌");
    b->requestSong("B", "现在可以", "x", "3");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 2; }));
    // Ban and unban notices go only to the affected connection.
    EXPECT_EQ(a->count("禁止点歌") + a->count("正常点歌"), 0u);
}

TEST_F(ServerCoreTest, KickEndsACooperativeClientAndDisconnectsAnUncooperativeOne)
{
    auto a = joined("A");
    auto b = joined("B");
    auto c = joined("C");
    c->obeyUnload = false;
    // B obeys the unload message and closes itself, so the leave comes from the client side.
    core->dispatcher()->kickUser(1); // B leaves by itself
    ASSERT_TRUE(waitFor([&] { return a->lastText("谁离开了") == "B"; }));
    EXPECT_TRUE(b->count("卸载") == 1);
    EXPECT_EQ(a->count("卸载"), 0u);
    // With B gone, index 1 is now C's row.
    core->dispatcher()->kickUser(1); // now C, who stays
    ASSERT_TRUE(waitFor([&] { return c->count("卸载") == 1; }));
    // C ignores the unload, so only the server's own disconnect ends it; this wait is given 5 s.
    ASSERT_TRUE(waitFor([&] { return c->lost(); }, 5s));
    ASSERT_TRUE(waitFor([&] { return a->lastText("谁离开了") == "C"; }));
    EXPECT_EQ(core->users()->size(), 1);
    ASSERT_TRUE(waitFor([&] { return a->lastText("在线用户") == "在线用户（A|）"; }));
}

TEST_F(ServerCoreTest, LeavesOfJoinedAndUnjoinedConnections)
{
    auto a = joined("A");
    auto b = joined("B");
    b->close();
    ASSERT_TRUE(waitFor([&] { return a->lastText("在线人数") == "1"; }));
    EXPECT_EQ(a->lastText("谁离开了"), "B");
    EXPECT_EQ(a->lastText("在线用户"), "在线用户（A|）");
    // Order of what a leave sends to the remaining clients.
    EXPECT_EQ(commandsAfterLast(*a, "谁离开了"),
              (std::vector<std::string>{"谁离开了", "在线用户", "已点歌曲", "在线人数"}));
    EXPECT_TRUE(core->logText().contains("\r\nB离开了"));

    // A connection that never joined leaves without a trace, but the lists go out.
    auto ghost = connectClient();
    // Waits until B's leave has been fully handled, so the counts taken next start from a settled
    // state.
    ASSERT_TRUE(waitFor(
        [&] { return core->dispatcher()->usersCaption() == "当前在线用户人数为：1人" && a->count("谁离开了") == 1; }));
    const size_t userLists = a->count("在线用户");
    const QString logBefore = core->logText();
    ghost->close();
    ASSERT_TRUE(waitFor([&] { return a->count("在线用户") == userLists + 1; }));
    // B's leave sent the first online-count message; a second one shows the ghost's close also
    // triggered one.
    ASSERT_TRUE(waitFor([&] { return a->count("在线人数") == 2; }));
    EXPECT_EQ(a->count("谁离开了"), 1u);
    // An unjoined close adds nothing to the log.
    EXPECT_EQ(core->logText(), logBefore);
}

TEST_F(ServerCoreTest, SettingsChangesAreBroadcast)
{
    auto a = joined("A");
    auto b = joined("B");
    auto c = joined("C");
    core->settings()->setGroupName("新群名");
    core->settings()->setIntervalText("15");
    // Turning skipping on and then off sends one message of each kind. Because one connection
    // delivers in order, waiting for the second one implies the earlier group-name and interval
    // messages are here.
    core->settings()->setAllowSkip(true);
    core->settings()->setAllowSkip(false);
    for (TestClient* client : {a.get(), b.get(), c.get()}) {
        ASSERT_TRUE(waitFor([&] { return client->count("禁止切歌") == 1; }));
        EXPECT_EQ(client->of("群名称和人数").back().fields(), (std::vector<std::string>{"新群名", "3"}));
        EXPECT_EQ(client->lastText("时间间隔"), "15");
        EXPECT_EQ(client->count("允许切歌"), 1u);
        // The allow-skip notice is a single NUL byte, like the ban notice.
        EXPECT_EQ(client->of("允许切歌")[0].payload, std::string(1, '\0'));
    }
}

TEST_F(ServerCoreTest, ClientSkipNeedsPermissionAndAQueue)
{
    core->settings()->setIntervalText("0");
    auto a = joined("A");
    a->requestSong("A", "歌", "x", "1");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 1; }));
    a->send("客户端切歌", {"A"});
    // settle gives the refused skip time to be handled before checking that no skip notice came.
    settle();
    EXPECT_EQ(a->count("切歌提示"), 0u); // skipping not allowed

    core->settings()->setAllowSkip(true);
    a->send("客户端切歌", {"A"});
    ASSERT_TRUE(waitFor([&] { return a->count("切歌提示") == 1; }));
    EXPECT_EQ(a->lastText("切歌提示"), "当前歌曲已被 A 切掉");
    EXPECT_EQ(core->statusText(), "当前歌曲已被 A 切掉");
    // An accepted skip leaves the scheduler's request timer at 500 ms and its progress timer at
    // 100 ms.
    EXPECT_EQ(core->scheduler()->requestTimer()->interval(), 500);
    EXPECT_EQ(core->scheduler()->progressTimer()->interval(), 100);
}

TEST_F(ServerCoreTest, BroadcastValuesSendOnChangeAndTheLowQueueWarningAtFourRows)
{
    core->settings()->setIntervalText("0");
    auto a = joined("A");
    core->dispatcher()->setProgressValue("12.5");
    // A repeated identical value is not sent again: the checks below see one progress message.
    core->dispatcher()->setProgressValue("12.5");
    core->dispatcher()->setTimeValue("00:01 | 03:00");
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲时间") == 1; }));
    EXPECT_EQ(a->count("歌曲进度"), 1u);
    EXPECT_EQ(a->lastText("歌曲进度"), "12.5");

    for (int rows : {3, 4, 5}) {
        SCOPED_TRACE(rows);
        core->queue()->clear();
        for (int i = 0; i < rows; ++i)
            core->dispatcher()->AddToQueue(1, {"A", "s", "x", "1", "1", "1"});
        const size_t before = a->count("歌曲剩余不足");
        core->dispatcher()->warnIfQueueRunsLow();
        // A later broadcast on the same connection: once it is here, the
        // warning would be too.
        const std::string mark = "00:0" + std::to_string(rows) + " | 03:00";
        core->dispatcher()->setTimeValue(QString::fromStdString(mark));
        ASSERT_TRUE(waitFor([&] { return a->lastText("歌曲时间") == mark; }));
        // The warning is sent at exactly four rows: not at three, and not at five.
        EXPECT_EQ(a->count("歌曲剩余不足"), before + (rows == 4 ? 1 : 0));
    }
    // The last warning received is the one sent at four rows.
    EXPECT_EQ(a->lastText("歌曲剩余不足"), "当前点歌目录只剩3首，请点歌！");

    // A newcomer is told the values the room shows as it joins, once; after
    // the service stopped, a newcomer is told none.
    auto b = joined("B");
    ASSERT_TRUE(waitFor([&] { return b->count("歌曲时间") == 1 && b->count("歌曲进度") == 1; }));
    EXPECT_EQ(b->lastText("歌曲进度"), "12.5");
    EXPECT_EQ(b->lastText("歌曲时间"), a->lastText("歌曲时间"));
    core->StopServer();
    ASSERT_TRUE(core->StartServer());
    auto c = joined("C");
    // A time value set after C's join acts as a marker. Once C has it, C's only time message is
    // this one and no progress value came, so the restarted service sent C none at join.
    core->dispatcher()->setTimeValue("00:09 | 03:00"); // what the join sent has arrived once this has
    ASSERT_TRUE(waitFor([&] { return c->count("歌曲时间") == 1; }));
    EXPECT_EQ(c->lastText("歌曲时间"), "00:09 | 03:00");
    EXPECT_EQ(c->count("歌曲进度"), 0u);
}

TEST_F(ServerCoreTest, StopKeepsTheRowsAndDeliversNothingMore)
{
    auto a = joined("A");
    core->StopServer();
    EXPECT_FALSE(core->isRunning());
    // Stopping keeps the user rows, and the client's disconnect that follows does not remove them;
    // the settle and second check below show this.
    EXPECT_EQ(core->users()->size(), 1);
    EXPECT_FALSE(core->scheduler()->requestTimer()->isActive());
    EXPECT_TRUE(core->logText().endsWith("音乐系统已关闭\r\n"));
    EXPECT_TRUE(core->logText().contains("\r\n服务端已停止\r\n"));
    ASSERT_TRUE(waitFor([&] { return a->lost(); }));
    settle();
    EXPECT_EQ(core->users()->size(), 1);
    // Restarting leaves the fixture with a running core for its teardown.
    EXPECT_TRUE(core->StartServer());
}

TEST_F(ServerCoreTest, SysIniRoundTripsAsGbk)
{
    core->settings()->setIntervalText("30");
    core->settings()->setGroupName("周五歌会");
    core->settings()->setVoiceEnabled(false);
    // Exiting writes sys.ini in GBK with CRLF line ends, one section and three keys, and a false
    // voice setting written as the word shown.
    core->ExitServer();
    QFile f(dir.filePath("sys.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const std::string expected = utf8ToGbk("[Wind]\r\n时间间隔=30\r\n群名称=周五歌会\r\n是否选中=假\r\n");
    EXPECT_EQ(bytes.toStdString(), expected);

    // A fresh core built from the fixture's options reads the file just written, and logs the read
    // line that a first start lacks.
    core = std::make_unique<ServerCore>(options());
    core->initialize();
    EXPECT_EQ(core->settings()->intervalText(), "30");
    EXPECT_EQ(core->settings()->groupName(), "周五歌会");
    EXPECT_FALSE(core->settings()->voiceEnabled());
    EXPECT_TRUE(core->logText().contains("\r\n读取配置文件完成\r\n"));
}

TEST_F(ServerCoreTest, MissingKeysReadEmptyAndOddVoiceValuesKeepTheDefault)
{
    // The core is destroyed first, so the file written below is the one the next startCore reads.
    core.reset();
    QFile f(dir.filePath("sys.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(utf8ToGbk("[Wind]\r\n群名称=只有群名\r\n是否选中=也许\r\n")));
    f.close();
    startCore();
    // A missing interval key reads as empty, and the empty value is what joining clients receive.
    EXPECT_EQ(core->settings()->intervalText(), "");
    EXPECT_EQ(core->settings()->groupName(), "只有群名");
    // An unrecognized voice value leaves the default of true.
    EXPECT_TRUE(core->settings()->voiceEnabled());
    auto a = joined("A");
    EXPECT_EQ(a->lastText("时间间隔"), "");
}

TEST_F(ServerCoreTest, APortAlreadyTakenFailsTheStart)
{
    ServerCore::Options o = options();
    o.port = core->boundPort();
    QTemporaryDir other;
    // A separate config dir keeps the second core from sharing the fixture's sys.ini; only the
    // port collides.
    o.configDir = other.path();
    ServerCore second(o);
    second.initialize();
    EXPECT_FALSE(second.isRunning());
    EXPECT_TRUE(second.logText().endsWith("\r\n服务端启动失败！！！\r\n"));
}

TEST_F(ServerCoreTest, TheIntervalCheckNeverRefusesWhatACorrectClientSends)
{
    // A correct client counts whole seconds from before its own stream
    // lookup: its gaps can fall up to about 1.5 s short of the interval.
    qint64 now = 0;
    // The core is rebuilt so the fake clock is in its options from the start; requests are timed
    // by now, not by wall time.
    core.reset();
    ServerCore::Options o = options();
    o.clock = [&now] { return now; };
    core = std::make_unique<ServerCore>(o);
    core->initialize();
    core->settings()->setIntervalText("3");
    auto a = joined("A");
    a->requestSong("A", "一", "x", "1");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 1; }));
    now = 1000;
    a->requestSong("A", "二", "x", "2");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 2; }));
    // With interval 3, a 1000 ms gap is accepted and a 900 ms gap is refused; the test fixes these
    // two points only.
    now = 1900; // 0.9 s later: sooner than any correct client sends
    a->requestSong("A", "三", "x", "3");
    EXPECT_TRUE(waitFor([&] { return core->logText().contains("已拒绝点歌：A - 三"); }));
    EXPECT_EQ(core->queue()->size(), 2);
}

TEST_F(ServerCoreTest, ConnectionHandlesStayUniqueAcrossAStopAndStart)
{
    auto a = joined("A");
    // Bans row 0 before the stop, so a newcomer reusing its handle would show up as banned.
    core->dispatcher()->banUser(0);
    core->StopServer();
    ASSERT_TRUE(core->StartServer());
    // The old row stays (a stop delivers no leave); the newcomer must not
    // share its handle, its ban or its name.
    auto b = joined("B");
    ASSERT_EQ(core->users()->size(), 2);
    EXPECT_NE(core->users()->at(0).handle, core->users()->at(1).handle);
    EXPECT_EQ(requestStateText(core->users()->at(1).requestState), "正常点歌");
    b.reset();
    ASSERT_TRUE(waitFor([&] { return core->logText().contains("B离开了"); }));
    // B's close logs a leave for B only; A's stale row keeps its own handle and is untouched.
    EXPECT_FALSE(core->logText().contains("A离开了"));
}
