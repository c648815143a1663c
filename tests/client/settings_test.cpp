// Start-up, pz.ini and e.ini, the two ways out, and the one-client guard.
#include <QBuffer>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSessionManager>
#include <QToolButton>
#include <csignal>
#include <gtest/gtest.h>

#include "chat_view.h"
#include "client_fixture.h"
#include "client_options.h"
#include "client_state.h"
#include "commands.h"
#include "readme_block.h"
#include "settings_keeper.h"
#include "slide_drawer.h"
#include "song_actions.h"
#include "test_server.h"
#include "tray_icon.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::waitFor;

namespace {

// Looks the name up as a QLineEdit, then as a QLabel, then as a QPushButton, and returns the text
// of the first kind found. A name shared by two kinds therefore resolves to the earlier one in
// that order. When none matches, it records a non-fatal failure and returns an empty string, so
// the test goes on and the caller's comparison fails as well.
QString textOf(TestClient& c, const char* name)
{
    if (auto* e = c.find<QLineEdit>(QString::fromUtf8(name)))
        return e->text();
    if (auto* l = c.find<QLabel>(QString::fromUtf8(name)))
        return l->text();
    if (auto* b = c.find<QPushButton>(QString::fromUtf8(name)))
        return b->text();
    ADD_FAILURE() << "no control " << name;
    return {};
}

// Unlike textOf, there is no fallback or failure message here: the name must belong to an existing
// QCheckBox.
bool ticked(TestClient& c, const char* name)
{
    return c.find<QCheckBox>(QString::fromUtf8(name))->isChecked();
}

// Eight [Wind] entries in file order. Every switch is 假, so each box reads unticked where the
// defaults tick it. PzIniIsWrittenAsGbkKeepingTheExtraSection edits entries 2 (用户名) and 6 (是否打开启动)
// by index, so reordering this list changes what that test checks.
const std::vector<std::pair<QString, QString>> kStored = {
    {QStringLiteral("IP"), QStringLiteral("127.0.0.1")},
    {QStringLiteral("端口"), QStringLiteral("8123")},
    {QStringLiteral("用户名"), QStringLiteral("小明")},
    {QStringLiteral("头像"), QStringLiteral("http://127.0.0.1:9/ming.png")},
    {QStringLiteral("群名称"), QStringLiteral("周五音乐趴")},
    {QStringLiteral("是否弹窗"), QStringLiteral("假")},
    {QStringLiteral("是否打开启动"), QStringLiteral("假")},
    {QStringLiteral("是否显示歌词"), QStringLiteral("假")},
};

// A pz.ini of 小明, who connects at start to the server at `port`.
QByteArray connectingTo(quint16 port)
{
    // Only these four keys are written; the avatar, the group name and the other switches are not
    // in the file.
    return windIni({{QStringLiteral("IP"), QStringLiteral("127.0.0.1")},
                    {QStringLiteral("端口"), QString::number(port)},
                    {QStringLiteral("用户名"), QStringLiteral("小明")},
                    {QStringLiteral("是否打开启动"), QStringLiteral("真")}});
}

} // namespace

// With an empty config directory, every widget shows its start-up default and start-up alone does
// not create the settings file.
TEST(ClientStartup, DefaultsWithoutPzIni)
{
    TestClient c;
    ASSERT_TRUE(c.app->StartClient());
    EXPECT_EQ(textOf(c, "IP编辑框"), QStringLiteral("127.0.0.1")); // the configured default server
    EXPECT_EQ(textOf(c, "端口"), QStringLiteral("800"));
    EXPECT_EQ(textOf(c, "姓名编辑框"), QStringLiteral("你的名字"));
    EXPECT_EQ(textOf(c, "姓名标签"), QStringLiteral("你的名字"));
    EXPECT_EQ(textOf(c, "群名称"), QStringLiteral("这是群名称"));
    EXPECT_EQ(textOf(c, "标签1"), QStringLiteral("http://127.0.0.1:9/avatar.png"));
    EXPECT_TRUE(ticked(c, "是否弹窗选择框"));
    EXPECT_TRUE(ticked(c, "是否显示歌词"));
    // Connect-at-start is off, so the connect button below keeps its own caption and stays
    // enabled.
    EXPECT_FALSE(ticked(c, "启动连接选择框"));
    // No connection was tried.
    EXPECT_EQ(textOf(c, "连接服务端"), QStringLiteral("连接服务端"));
    EXPECT_TRUE(c.find<QPushButton>(QStringLiteral("连接服务端"))->isEnabled());
    EXPECT_EQ(textOf(c, "透明标签5"), QStringLiteral("lirune-client V4.5"));
    EXPECT_EQ(textOf(c, "透明标签1"), QStringLiteral("lirune-client V4.5"));
    EXPECT_EQ(textOf(c, "透明标签4"), QStringLiteral("lirune-client\r\nV4.5"));
    // The settings drawer begins at its open position.
    EXPECT_EQ(c.find<QWidget>(QStringLiteral("设置外形框"))->x(), SlideDrawer::kOpenX);
    EXPECT_EQ(c.app->tray()->tip(), QStringLiteral("Lirune软件"));
    // The pop-up switch starts off although its box is ticked;
    // NoticesWaitForThePopUpBoxWhenPzIniIsMissing relies on this.
    EXPECT_FALSE(c.app->context().state->popups());
    EXPECT_FALSE(QFile::exists(c.pzPath()));
}

TEST(ClientStartup, BuiltInDefaultsOfTheCommandLine)
{
    QTemporaryDir dir;
    // --config-dir with a value parses cleanly; an empty error string is the success signal.
    const ParsedOptions p = ParseClientOptions({QStringLiteral("--config-dir"), dir.path()});
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    EXPECT_EQ(p.options.configDir, dir.path());
    EXPECT_EQ(p.options.defaultServer, QStringLiteral("192.168.1.100"));
    EXPECT_EQ(p.options.effectiveDefaultAvatar(), QStringLiteral("http://192.168.1.100:3000/avatar/default.png"));
    EXPECT_EQ(p.options.catalogueFor(QStringLiteral("10.1.2.3")), QStringLiteral("http://10.1.2.3:3000"));
    // An unknown flag yields an error, and so does --config-dir given with no value after it.
    EXPECT_FALSE(ParseClientOptions({QStringLiteral("--bogus")}).error.isEmpty());
    EXPECT_FALSE(ParseClientOptions({QStringLiteral("--config-dir")}).error.isEmpty());

    // The extra section of pz.ini configures; flags win over it.
    writeBytes(
        dir.filePath(QStringLiteral("pz.ini")),
        gbk(QStringLiteral(
            "[Wind]\r\nIP=1.2.3.4\r\n[Lirune]\r\nDefaultServer=10.0.0.9\r\nMusicApiBase=http://10.0.0.5:3000/\r\n")));
    // Parsing again picks up the file just written: DefaultServer from [Lirune] replaces the
    // built-in server.
    const ParsedOptions q = ParseClientOptions({QStringLiteral("--config-dir"), dir.path()});
    EXPECT_EQ(q.options.defaultServer, QStringLiteral("10.0.0.9"));
    // The same one reading keeps the [Wind] keys for start-up.
    ASSERT_TRUE(q.options.stored);
    EXPECT_EQ(q.options.stored->address, QStringLiteral("1.2.3.4"));
    // The file has no 端口 key, so the stored port stays empty rather than taking a default.
    EXPECT_FALSE(q.options.stored->port);
    // MusicApiBase replaces the address built from the server, and its trailing slash is absent
    // from the result.
    EXPECT_EQ(q.options.catalogueFor(QStringLiteral("1.2.3.4")), QStringLiteral("http://10.0.0.5:3000"));
    const ParsedOptions r = ParseClientOptions(
        {QStringLiteral("--config-dir"), dir.path(), QStringLiteral("--default-server"), QStringLiteral("10.0.0.1")});
    EXPECT_EQ(r.options.defaultServer, QStringLiteral("10.0.0.1"));
}

TEST(ClientStartup, PzIniIsReadAsGbk)
{
    TestClient c(windIni(kStored));
    // The picture is registered under the avatar URL before start, so the fetch made at start-up
    // finds it.
    c.pictures.insert(QStringLiteral("http://127.0.0.1:9/ming.png"), pngOf(80, 50, Qt::red));
    ASSERT_TRUE(c.app->StartClient());
    EXPECT_EQ(textOf(c, "IP编辑框"), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(textOf(c, "端口"), QStringLiteral("8123"));
    EXPECT_EQ(textOf(c, "姓名编辑框"), QStringLiteral("小明"));
    EXPECT_EQ(textOf(c, "姓名标签"), QStringLiteral("小明"));
    EXPECT_EQ(textOf(c, "标签1"), QStringLiteral("http://127.0.0.1:9/ming.png"));
    EXPECT_EQ(textOf(c, "群名称"), QStringLiteral("周五音乐趴"));
    EXPECT_FALSE(ticked(c, "是否弹窗选择框"));
    EXPECT_FALSE(ticked(c, "是否显示歌词"));
    EXPECT_FALSE(ticked(c, "启动连接选择框"));
    EXPECT_FALSE(c.app->context().state->popups());

    // The avatar arrives from the cache and is cut to a circle of the
    // picture's top-left square.
    QLabel* avatar = c.find<QLabel>(QStringLiteral("头像框"));
    // An 80×50 picture yields a 50×50 avatar, whose side is the smaller dimension. The wait is
    // needed because the pixmap arrives after StartClient returns.
    ASSERT_TRUE(waitFor([&] { return avatar->pixmap().size() == QSize(50, 50); }));
    const QImage shown = avatar->pixmap().toImage();
    // The corner lies outside the circle and is transparent, while the centre (25, 25) keeps the
    // picture's red.
    EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0);
    EXPECT_EQ(QColor(shown.pixel(25, 25)), QColor(Qt::red));
}

TEST(ClientStartup, AnAvatarThatCannotBeFetchedLeavesTheBoxEmptyButIsKept)
{
    // No picture is registered for this URL, so the fetch cannot succeed.
    TestClient c(windIni({{QStringLiteral("头像"), QStringLiteral("http://127.0.0.1:9/gone.png")}}));
    ASSERT_TRUE(c.app->StartClient());
    EXPECT_EQ(textOf(c, "标签1"), QStringLiteral("http://127.0.0.1:9/gone.png"));
    // Waits until the image cache has finished with the URL, so the empty-box check below is not
    // made before the fetch has ended.
    ASSERT_TRUE(waitFor(
        [&] { return c.app->images()->isSettled(ChatImage::fromUrl(QStringLiteral("http://127.0.0.1:9/gone.png"))); }));
    EXPECT_TRUE(c.find<QLabel>(QStringLiteral("头像框"))->pixmap().isNull());
}

TEST(ClientStartup, BooleansFollowOnlyTrueAndFalse)
{
    struct Case {
        const char* stored;
        bool lyricsTicked;
    };
    // The boxes treat only 假 as unticked; 真, an unknown word and an empty value all leave them
    // ticked. Despite its name, lyricsTicked gives the expected state for both boxes.
    for (const Case& k : {Case{"真", true}, Case{"假", false}, Case{"也许", true}, Case{"", true}}) {
        SCOPED_TRACE(k.stored);
        TestClient c(windIni({{QStringLiteral("是否显示歌词"), QString::fromUtf8(k.stored)},
                              {QStringLiteral("是否弹窗"), QString::fromUtf8(k.stored)}}));
        ASSERT_TRUE(c.app->StartClient());
        EXPECT_EQ(ticked(c, "是否显示歌词"), k.lyricsTicked);
        // One expected value serves both boxes because both keys carry the same stored text.
        EXPECT_EQ(ticked(c, "是否弹窗选择框"), k.lyricsTicked);
        // The switch follows the text as read, whatever the box shows.
        EXPECT_EQ(c.app->context().state->popups(), k.stored == std::string_view("真"));
    }
}

// The box is ticked by default but the switch is off, so the first notice produces no balloon.
TEST(ClientStartup, NoticesWaitForThePopUpBoxWhenPzIniIsMissing)
{
    TestClient c;
    ASSERT_TRUE(c.app->StartClient());
    ClientContext& ctx = c.app->context();
    ctx.playNotice(QStringLiteral("第一首"));
    EXPECT_TRUE(c.app->tray()->balloonText().isEmpty()) << "ticked box, empty flag: no notice";
    QCheckBox* box = c.find<QCheckBox>(QStringLiteral("是否弹窗选择框"));
    // Unticking and then ticking brings the switch into line with the box. After the second click,
    // the next notice shows a balloon with a fixed title and the song text.
    box->click();
    EXPECT_FALSE(ctx.state->popups());
    box->click();
    EXPECT_TRUE(ctx.state->popups());
    ctx.playNotice(QStringLiteral("第二首"));
    EXPECT_EQ(c.app->tray()->balloonTitle(), QStringLiteral("播放歌曲通知！"));
    EXPECT_EQ(c.app->tray()->balloonText(), QStringLiteral("第二首"));
}

TEST(ClientExit, CloseButtonsAskTheirQuestionAndSaveBothFiles)
{
    struct Case {
        const char* button;
        const char* question;
    };
    // 关闭01 asks a different question from the other five. Each case starts a fresh client, so
    // files left by one case cannot satisfy the next.
    for (const Case& k :
         {Case{"关闭01", "你是否退出？"}, Case{"关闭02", "是否退出客户端？"}, Case{"关闭03", "是否退出客户端？"},
          Case{"关闭4", "是否退出客户端？"}, Case{"关闭5", "是否退出客户端？"}, Case{"关闭6", "是否退出客户端？"}}) {
        SCOPED_TRACE(k.button);
        TestClient c;
        ASSERT_TRUE(c.app->StartClient());
        QToolButton* button = c.find<QToolButton>(QString::fromUtf8(k.button));
        ASSERT_NE(button, nullptr);
        // Declining first: exactly one question, no settings file and no end call.
        c.prompts->answer = false;
        button->click();
        ASSERT_EQ(c.prompts->shown.size(), 1u);
        EXPECT_EQ(c.prompts->shown.back().text, QString::fromUtf8(k.question));
        EXPECT_FALSE(QFile::exists(c.pzPath())) << "No leaves everything as it was";
        EXPECT_EQ(c.endNowCalls, 0);

        // Accepting on a second click writes both pz.ini and e.ini, and the program ends once
        // through endNow.
        c.prompts->answer = true;
        button->click();
        EXPECT_TRUE(QFile::exists(c.pzPath()));
        EXPECT_TRUE(QFile::exists(c.ePath()));
        EXPECT_EQ(c.endNowCalls, 1);
    }
}

TEST(ClientExit, PzIniIsWrittenAsGbkKeepingTheExtraSection)
{
    // The [Lirune] section is appended after [Wind] and must survive the save byte for byte.
    QByteArray file = windIni(kStored);
    file += gbk(QStringLiteral("[Lirune]\r\nDefaultServer=10.0.0.9\r\n"));
    TestClient c(file);
    ASSERT_TRUE(c.app->StartClient());
    // Two changes are made through the widgets before exit: a new name, and connect-at-start
    // ticked.
    c.find<QLineEdit>(QStringLiteral("姓名编辑框"))->setText(QStringLiteral("小红"));
    c.find<QCheckBox>(QStringLiteral("启动连接选择框"))->setChecked(true);
    c.prompts->answer = true;
    c.app->ExitClient(QStringLiteral("你是否退出？"));

    // The expected file is kStored with entry 2 (用户名) set to 小红 and entry 6 (是否打开启动) set to 真,
    // followed by the unchanged [Lirune] text.
    auto expected = kStored;
    expected[2].second = QStringLiteral("小红");
    expected[6].second = QStringLiteral("真");
    QByteArray want = windIni(expected);
    want += gbk(QStringLiteral("[Lirune]\r\nDefaultServer=10.0.0.9\r\n"));
    EXPECT_EQ(readBytes(c.pzPath()), want);
    // The snapshot and the request history are saved on the same path; no
    // temporary file is left beside any.
    EXPECT_EQ(QDir(c.configDir.path()).entryList(QDir::Files),
              (QStringList{QStringLiteral("dgjl.ini"), QStringLiteral("e.ini"), QStringLiteral("pz.ini")}));
}

TEST(ClientExit, DestroyingTheWindowWritesTheSnapshot)
{
    TestClient c;
    ASSERT_TRUE(c.app->StartClient());
    c.find<QCheckBox>(QStringLiteral("启动连接选择框"))->setChecked(true);
    c.find<QCheckBox>(QStringLiteral("是否弹窗选择框"))->setChecked(false);
    c.find<QLabel>(QStringLiteral("群名称"))->setText(QStringLiteral("周五音乐趴（3）"));
    c.window()->show();
    c.window()->close();
    EXPECT_TRUE(QFile::exists(c.pzPath()));
    EXPECT_EQ(c.quitCalls, 1);
    EXPECT_EQ(c.endNowCalls, 0);
    // e.ini has its own key set. The group label's text goes under 公告, the unticked pop-up box is
    // stored as 假, and 昵称是否显示 as 真. Connect-at-start is not stored there.
    EXPECT_EQ(readBytes(c.ePath()), windIni({{QStringLiteral("IP"), QStringLiteral("127.0.0.1")},
                                             {QStringLiteral("端口"), QStringLiteral("800")},
                                             {QStringLiteral("用户名"), QStringLiteral("你的名字")},
                                             {QStringLiteral("头像"), QStringLiteral("http://127.0.0.1:9/avatar.png")},
                                             {QStringLiteral("公告"), QStringLiteral("周五音乐趴（3）")},
                                             {QStringLiteral("是否弹窗"), QStringLiteral("假")},
                                             {QStringLiteral("昵称是否显示"), QStringLiteral("真")}}));
    // The tray icon is removed as part of the shutdown.
    EXPECT_FALSE(c.app->tray()->isAdded());
}

// Every way out keeps the last change: the nickname typed, a local avatar
// chosen (its uploaded address), a switch and a requested song, made just
// before the exit, with no pause in which the coalesced write could run.
TEST(ClientExit, EveryWayOutKeepsTheLastChange)
{
    // Each way out pairs an action with a predicate on the call counters that shows the program
    // ended that way.
    struct Case {
        const char* way;
        std::function<void(TestClient&, TestServer&)> leave;
        std::function<bool(TestClient&)> ended;
    };
    auto endedNow = [](TestClient& c) { return c.endNowCalls == 1; };
    auto quit = [](TestClient& c) { return c.quitCalls == 1; };
    // The client's handlers are installed before raising; without them, the signal's default
    // action would end the test process itself.
    auto signal = [](int number) {
        return [number](TestClient& c, TestServer&) {
            c.app->catchExitSignals();
            ::raise(number);
        };
    };
    // The close button and the kick end through endNow; the window close and the three signals end
    // through quit; the logout ends through neither.
    const Case cases[] = {
        {"close button",
         [](TestClient& c, TestServer&) {
             c.prompts->answer = true;
             c.find<QToolButton>(QStringLiteral("关闭01"))->click();
         },
         endedNow},
        {"window closed by the system (Alt+F4)", [](TestClient& c, TestServer&) { c.window()->close(); }, quit},
        {"SIGTERM", signal(SIGTERM), quit},
        {"SIGINT", signal(SIGINT), quit},
        {"SIGHUP", signal(SIGHUP), quit},
        {"kick", [](TestClient&, TestServer& server) { server.pushEmpty(cmd::kUnload); }, endedNow},
        // A logout asks first; the session may still be cancelled, so the
        // client saves and runs on.
        {"logout",
         [](TestClient&, TestServer&) {
             // The test needs a QSessionManager among the application's children, and emits
             // commitDataRequest with it directly.
             auto* session = qApp->findChild<QSessionManager*>();
             ASSERT_NE(session, nullptr);
             emit qGuiApp->commitDataRequest(*session);
         },
         [](TestClient& c) { return c.quitCalls == 0 && c.endNowCalls == 0; }},
    };
    // Each case gets its own server and client, so files and counters start empty.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.way);
        TestServer server;
        TestClient c(connectingTo(server.port()));
        ASSERT_TRUE(c.app->StartClient());
        c.window()->show();
        // Waiting for the join ensures the client is connected before the changes are made, so the
        // server has a client to push the kick to.
        ASSERT_TRUE(waitFor([&] { return !server.received(cmd::kUserJoin).empty(); }));

        ClientContext& ctx = c.app->context();
        // Four changes are made just before leaving: the nickname, the uploaded avatar address,
        // the pop-up switch and one song request.
        c.find<QLineEdit>(QStringLiteral("姓名编辑框"))->setText(QStringLiteral("小明同学"));
        ctx.state->chooseAvatar(QStringLiteral("http://127.0.0.1:3000/avatar/local-1.png"));
        c.find<QCheckBox>(QStringLiteral("是否弹窗选择框"))->setChecked(false);
        emit ctx.songs->requestAttempted(QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("叶惠美"));
        // The coalesced save has not run yet, so any value found on disk below must have been
        // written by the exit path itself.
        ASSERT_TRUE(c.app->settingsKeeper()->pending()) << "the last change is not on disk yet";

        k.leave(c, server);
        // waitFor polls the predicate; a way out that never reaches its expected end call fails
        // here.
        ASSERT_TRUE(waitFor([&] { return k.ended(c); }));

        // Both files are read back through IniFile, and the loop below checks the same three keys
        // in each.
        const IniFile pz = IniFile::load(QFile::encodeName(c.pzPath()).toStdString());
        const IniFile e = IniFile::load(QFile::encodeName(c.ePath()).toStdString());
        for (const IniFile* file : {&pz, &e}) {
            EXPECT_EQ(file->text("Wind", "用户名"), "小明同学");
            EXPECT_EQ(file->text("Wind", "头像"), "http://127.0.0.1:3000/avatar/local-1.png");
            EXPECT_EQ(file->text("Wind", "是否弹窗"), "假");
        }
        // Connect-at-start is checked only in pz.ini, since e.ini does not store it.
        EXPECT_EQ(pz.text("Wind", "是否打开启动"), "真");
        // The requested song reaches the history file dgjl.ini encoded as GBK.
        EXPECT_TRUE(readBytes(QDir(c.configDir.path()).filePath(QStringLiteral("dgjl.ini")))
                        .contains(gbk(QStringLiteral("晴天"))));
    }
}

// The kick's notice is a real box that goes by itself; the program ends
// once it has gone.
TEST(ClientPrompts, TheNoticeClosesItself)
{
    QWidget window;
    window.show();
    // Parenting the prompts to the window lets the test find the box among the window's children.
    DialogPrompts prompts;
    prompts.setParent(&window);
    bool gone = false;
    // Empty title, a timeout of 50, and a callback that runs once the box has gone.
    prompts.notice(QString(), QStringLiteral("你已被管理员移出聊天室"), 50, [&] { gone = true; });
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("你已被管理员移出聊天室"));
    // The callback has not run at the moment notice returns; it runs only after the box goes by
    // itself.
    EXPECT_FALSE(gone);
    ASSERT_TRUE(waitFor([&] { return gone; }));
    // After the callback, the box also leaves the window's children.
    EXPECT_TRUE(waitFor([&] { return window.findChild<QMessageBox*>() == nullptr; })) << "closed and deleted";
}

TEST(ClientStartup, ASecondClientIsRefused)
{
    // Both clients share one lock directory, which is what lets the second one see the first.
    QTemporaryDir locks;
    TestClient first({}, {}, locks.path());
    ASSERT_TRUE(first.app->StartClient());
    TestClient second({}, {}, locks.path());
    // The refused start returns false after one question and one endNow call, and the first client
    // is left undisturbed.
    EXPECT_FALSE(second.app->StartClient());
    ASSERT_EQ(second.prompts->shown.size(), 1u);
    EXPECT_EQ(second.prompts->shown[0].text, QStringLiteral("客户端已打开！请勿重复打开！"));
    EXPECT_EQ(second.endNowCalls, 1);
    EXPECT_EQ(first.endNowCalls, 0);
    EXPECT_TRUE(first.prompts->shown.empty());

    // The guard goes with its client.
    first.app.reset();
    TestClient third({}, {}, locks.path());
    EXPECT_TRUE(third.app->StartClient());
}

// The usage lines are written out by hand; they must name exactly the flags
// the table declares, as --help does.
TEST(ClientFlags, HelpAndUsageNameEveryFlagOfTheTable)
{
    const QString help = ClientHelpText();
    const QString usage = ClientUsage();
    for (const ClientFlag& f : ClientFlags()) {
        SCOPED_TRACE(f.name);
        const QString name = QString::fromLatin1(f.name);
        // Each flag appears exactly once in the help text, as two spaces, its name and a space.
        EXPECT_EQ(help.count(QStringLiteral("  ") + name + QLatin1Char(' ')), 1);
        // A flag whose value text is empty appears in the usage as [--name]; otherwise it appears
        // as [--name VALUE].
        const QString inUsage = *f.value ? name + QLatin1Char(' ') + QString::fromLatin1(f.value) : name;
        EXPECT_EQ(usage.count(QLatin1Char('[') + inUsage + QLatin1Char(']')), 1);
    }
    // The totals equal the table size, so neither text can name a flag the table lacks.
    EXPECT_EQ(usage.count(QStringLiteral("[--")), qsizetype(ClientFlags().size()));
    // Help flag lines are counted only after a newline, so every flag line must follow some
    // earlier line.
    EXPECT_EQ(help.count(QStringLiteral("\n  --")), qsizetype(ClientFlags().size()));
}

// The README's list of pz.ini and e.ini lies between its markers.
TEST(ClientSettingsFiles, TheReadmeListsBothTablesAsTheyAre)
{
    // readmeBlock yields nothing when the markers are absent from README.md.
    const std::optional<QString> block = lirune::test::readmeBlock(QStringLiteral("pz.ini settings"));
    ASSERT_TRUE(block) << "README.md lacks the pz.ini settings markers";
    // The texts are compared as std::string so that a mismatch prints both texts readably.
    EXPECT_EQ(block->toStdString(), ClientSettingsMarkdown().toStdString())
        << "Put the tables above between the markers in README.md";
}

// The widgets show what ClientState holds: the avatar address in 标签1, and
// each connection state in the views of the features that react to it.
TEST(ClientState, TheWidgetsFollowTheState)
{
    TestClient c;
    ASSERT_TRUE(c.app->StartClient());
    ClientState* state = c.app->context().state;
    // chooseAvatar both updates 标签1 and marks the avatar as chosen.
    state->chooseAvatar(QStringLiteral("http://127.0.0.1:9/new.png"));
    EXPECT_EQ(textOf(c, "标签1"), QStringLiteral("http://127.0.0.1:9/new.png"));
    EXPECT_TRUE(state->avatarChosen());

    // A queue entry is added before the loop; the Lost state is what clears it.
    c.find<QListWidget>(QStringLiteral("超级列表框1"))->addItem(QStringLiteral("歌A-小明"));
    struct Case {
        ConnectionState state;
        bool requestsEnabled;
        bool voiceEnabled;
        const char* lastLine;
    };
    // Connected enables the request widgets, while Lost and Failed disable them. 按钮1 stays enabled
    // in all three, and each state appends its own chat line.
    for (const Case& k : {Case{ConnectionState::Connected, true, true, "聊天室连接成功"},
                          Case{ConnectionState::Lost, false, true, "聊天室已断开"},
                          Case{ConnectionState::Failed, false, true, "聊天室启动失败"}}) {
        SCOPED_TRACE(k.lastLine);
        state->setConnection(k.state);
        for (const char* name : {"音乐列表框", "歌单列表框", "搜索框"})
            EXPECT_EQ(c.find<QWidget>(QString::fromUtf8(name))->isEnabled(), k.requestsEnabled) << name;
        EXPECT_EQ(c.find<QWidget>(QStringLiteral("按钮1"))->isEnabled(), k.voiceEnabled);
        ChatView* chat = c.app->chat();
        // The newest chat line is the one the state change just added.
        EXPECT_EQ(chat->GetItemText(chat->ItemCount() - 1), QString::fromUtf8(k.lastLine));
    }
    // The loss took the server's queue with it.
    EXPECT_EQ(c.find<QListWidget>(QStringLiteral("超级列表框1"))->count(), 0);
}
