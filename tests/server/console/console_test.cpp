/*
 * Drives OperatorConsole::handleLine in a ServerFixture room and checks both the printed answer
 * and its effect: settings in core, messages reaching joined clients, sys.ini on disk, and the
 * queue order. Clients talk to the server through the fixture, so their effects are awaited with
 * waitFor.
 */
#include "server/console/console.h"
#include "server/core/config/sys_ini.h"
#include "tests/server/server_fixture.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;

using ConsoleTest = ServerFixture;

TEST_F(ConsoleTest, CommandsActLikeTheWindowControls)
{
    OperatorConsole console(core.get());
    auto a = joined("A");
    auto b = joined("B");
    // The users listing is number, name and address separated by tabs, numbered from 1 in join
    // order.
    EXPECT_TRUE(console.handleLine("users").startsWith("1\tA\t127.0.0.1\t"));
    EXPECT_TRUE(console.handleLine("users").contains("\n2\tB\t"));

    console.handleLine("group 新的群");
    console.handleLine("interval 20");
    console.handleLine("allowskip on");
    console.handleLine("random on");
    console.handleLine("voice off");
    console.handleLine("ban 2");
    // The ban is the last of the six commands; once B has it, the checks below read what B got for
    // the earlier ones.
    ASSERT_TRUE(waitFor([&] { return b->count("禁止点歌") == 1; }));
    EXPECT_EQ(b->of("群名称和人数").back().fields(), (std::vector<std::string>{"新的群", "2"}));
    EXPECT_EQ(b->lastText("时间间隔"), "20");
    EXPECT_EQ(b->count("允许切歌"), 1u);
    EXPECT_TRUE(core->settings()->randomPlay());
    EXPECT_FALSE(core->settings()->voiceEnabled());
    // users()->at is zero-based, so index 1 is B, the user the console calls 2.
    EXPECT_EQ(requestStateText(core->users()->at(1).requestState), "禁止点歌");
    console.handleLine("unban 2");
    ASSERT_TRUE(waitFor([&] { return b->count("正常点歌") == 1; }));
    console.handleLine("kick 2");
    // Kicking B leaves one user, and A gets no unload message.
    ASSERT_TRUE(waitFor([&] { return core->users()->size() == 1; }));
    EXPECT_EQ(a->count("卸载"), 0u);
}

TEST_F(ConsoleTest, BadInputGetsAClearAnswerAndChangesNothing)
{
    OperatorConsole console(core.get());
    struct Case {
        const char* line;
        const char* answerContains;
    } cases[] = {
        {"kick 1", "没有编号为 1 的用户"},
        {"ban x", "没有编号为 x 的用户"},
        {"interval -3", "interval 需要"},
        {"interval abc", "interval 需要"},
        {"group", "group 需要"},
        {"random maybe", "random 需要 on 或 off"},
        {"frobnicate", "未知命令：frobnicate"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(console.handleLine(c.line).contains(QString::fromUtf8(c.answerContains))) << c.line;
    // interval stays at its fixture value "1" after the bad inputs.
    EXPECT_EQ(core->settings()->intervalText(), "1");
    EXPECT_FALSE(core->settings()->randomPlay());
    // A blank line gives an empty answer, not an unknown-command message.
    EXPECT_TRUE(console.handleLine("   ").isEmpty());
    EXPECT_TRUE(console.handleLine("help").contains("allowskip on|off"));
}

TEST_F(ConsoleTest, QuitWritesTheSettingsAndAsksToExit)
{
    OperatorConsole console(core.get());
    bool exitAsked = false;
    // The handler is connected before quit so the signal is caught.
    QObject::connect(core.get(), &ServerCore::exitRequested, [&] { exitAsked = true; });
    console.handleLine("group 退出前");
    console.handleLine("quit");
    EXPECT_TRUE(exitAsked);
    // Read right after quit, with no wait, so quit writes sys.ini before it returns.
    EXPECT_EQ(SysIni::load(core->settings()->sysIniPath()).groupName, "退出前");
}

TEST_F(ConsoleTest, RoomSwitchesAndEachUsersWaitingRequests)
{
    OperatorConsole console(core.get());
    // Interval 0 keeps the back-to-back requests below from being refused by the time limit.
    core->settings()->setIntervalText("0");
    auto a = joined("A");
    auto b = joined("B");
    EXPECT_EQ(console.handleLine("fair"), "fair：off\n");
    EXPECT_EQ(console.handleLine("fair on"), "fair：on\n");
    EXPECT_EQ(console.handleLine("voteskip on"), "voteskip：on\n");
    // A bare switch prints its current value.
    EXPECT_EQ(console.handleLine("voteskip"), "voteskip：on\n");
    EXPECT_TRUE(core->settings()->fairQueue());
    EXPECT_TRUE(core->settings()->voteSkip());
    EXPECT_TRUE(console.handleLine("fair maybe").contains("fair 需要 on 或 off"));
    // A refused value leaves fair on.
    EXPECT_TRUE(core->settings()->fairQueue());
    EXPECT_TRUE(console.handleLine("help").contains("voteskip [on|off]"));

    // Each request waits for the queue to grow before the next is sent, so they arrive as A "一", A
    // "二", B "三".
    for (auto [client, nick, song] : {std::tuple{a.get(), "A", "一"}, {a.get(), "A", "二"}, {b.get(), "B", "三"}}) {
        const int before = core->queue()->size();
        client->requestSong(nick, song, "", "1");
        ASSERT_TRUE(waitFor([&] { return core->queue()->size() == before + 1; }));
    }
    const QString users = console.handleLine("users");
    EXPECT_TRUE(users.contains("\t等待 2 首：一、二\n")) << users.toStdString();
    EXPECT_TRUE(users.contains("\t等待 1 首：三\n")) << users.toStdString();
    // One line per queued song.
    EXPECT_EQ(console.handleLine("queue").count(QLatin1Char('\n')), 3);
    // Fair order: B's first request went before A's second.
    EXPECT_EQ(core->queue()->at(1).songName(), "三");
}

// The queue rules as the operator sets them from the console: shown without
// a value, kept in sys.ini, and a member's request meets them at once.
TEST_F(ConsoleTest, QueueRulesAreShownSetAndApplied)
{
    OperatorConsole console(core.get());
    core->settings()->setIntervalText("0");
    struct Case {
        const char* line;
        const char* answer;
    } cases[] = {
        {"dupes", "dupes：off\n"},
        {"cap", "cap：off\n"},
        {"cooldown", "cooldown：off\n"},
        {"maxlength", "maxlength：off\n"},
        {"dupes on", "dupes：on\n"},
        {"cap 2", "cap：2\n"},
        {"cooldown 30", "cooldown：30\n"},
        {"maxlength 8", "maxlength：8\n"},
        {"maxlength 0", "maxlength：off\n"},
        {"cap -1", "cap 需要 0 到 1000 之间的整数（0 为关闭）\n"},
        {"cooldown 1441", "cooldown 需要 0 到 1440 之间的整数（0 为关闭）\n"},
        {"maxlength 1.5", "maxlength 需要 0 到 600 之间的整数（0 为关闭）\n"},
        {"dupes maybe", "dupes 需要 on 或 off\n"},
        {"cap", "cap：2\n"},
        {"dupes", "dupes：on\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(console.handleLine(QString::fromUtf8(c.line)).toStdString(), c.answer) << c.line;
    // maxlength is left out because its last value was 0, so it ends off.
    const QueueRuleSettings set{.noDuplicates = true, .maxWaitingPerUser = 2, .replayCooldownMinutes = 30};
    EXPECT_EQ(core->settings()->queueRules(), set);
    EXPECT_TRUE(waitFor([&] { return SysIni::load(core->settings()->sysIniPath()).queueRules == set; }));
    EXPECT_TRUE(console.handleLine("help").contains("cooldown [M]"));

    auto a = joined("A");
    // The four requests are not awaited one by one. With cap 2, "一" and "二" queue, "三" is refused
    // by the cap and the second "一" as a duplicate: two notices, two songs.
    for (const char* song : {"一", "二", "三", "一"})
        a->requestSong("A", song, "", "");
    ASSERT_TRUE(waitFor([&] { return a->count("收到信息") == 2; }));
    // The notice's first field is empty and its second is the group name.
    EXPECT_EQ(a->of("收到信息")[0].fields(), (std::vector<std::string>{"", core->settings()->groupName().toStdString(),
                                                                       "你已有 2 首歌在等待，最多 2 首"}));
    EXPECT_EQ(a->of("收到信息")[1].fields()[2], "《一》已在队列中");
    EXPECT_EQ(console.handleLine("queue").count(QLatin1Char('\n')), 2);
}
