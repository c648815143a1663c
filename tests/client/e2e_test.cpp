// Clients against the real server: joining, the room's state, the
// operator's changes, chat between two clients, kick, loss and reconnection;
// and the client program itself, refusing a second copy and ending on a
// signal or "卸载" with its settings saved.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTreeWidget>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "chat_view.h"
#include "client_fixture.h"
#include "client_state.h"
#include "commands.h"
#include "connection_controller.h"
#include "history_controller.h"
#include "history_page.h"
#include "message.h"
#include "musicapi.h"
#include "outgoing.h"
#include "room_server.h"
#include "server_connection.h"
#include "test_client.h"
#include "test_library.h"

using namespace lirune;
using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::waitFor;

namespace {

QByteArray pzFor(quint16 port, const QString& nickname)
{
    return windIni({{QStringLiteral("IP"), QStringLiteral("127.0.0.1")},
                    {QStringLiteral("端口"), QString::number(port)},
                    {QStringLiteral("用户名"), nickname},
                    {QStringLiteral("头像"), QStringLiteral("http://127.0.0.1:9/") + nickname},
                    {QStringLiteral("是否打开启动"), QStringLiteral("真")}});
}

QString label(TestClient& c, const char* name)
{
    return c.find<QLabel>(QString::fromUtf8(name))->text();
}

QString rootOf(TestClient& c)
{
    QTreeWidget* t = c.find<QTreeWidget>(QStringLiteral("树型框1"));
    return t->topLevelItemCount() ? t->topLevelItem(0)->text(0) : QString();
}

QStringList namesOf(TestClient& c)
{
    QStringList out;
    QTreeWidget* t = c.find<QTreeWidget>(QStringLiteral("树型框1"));
    if (t->topLevelItemCount())
        for (int i = 0; i < t->topLevelItem(0)->childCount(); ++i)
            out << t->topLevelItem(0)->child(i)->text(0);
    return out;
}

bool hasLine(TestClient& c, const QString& text)
{
    ChatView* v = c.app->chat();
    for (int i = 0; i < v->ItemCount(); ++i)
        if (v->GetItemText(i) == text)
            return true;
    return false;
}

struct RoomTest : ::testing::Test {
    RoomServer room;
    std::vector<std::unique_ptr<TestClient>> clients;

    void SetUp() override { ASSERT_TRUE(room.start(services())) << room.log().toStdString(); }
    // The catalogue flags of the room; empty: one that answers nothing.
    virtual QStringList services() { return {}; }
    TestClient& join(const QString& nickname)
    {
        clients.push_back(std::make_unique<TestClient>(pzFor(room.port(), nickname)));
        TestClient& c = *clients.back();
        EXPECT_TRUE(c.app->StartClient());
        c.window()->show();
        const QString expected = QStringLiteral("在线用户（%1）").arg(clients.size());
        EXPECT_TRUE(waitFor([&] { return rootOf(c) == expected; })) << rootOf(c).toStdString();
        return c;
    }
};

// A catalogue that takes connections and never answers: a request on the
// idle room starts at once and its start stays in flight, so the rows behind
// it stay in the queue for the clients to show.
struct SilentCatalogueRoomTest : RoomTest {
    QTcpServer silent;
    QStringList services() override
    {
        silent.listen(QHostAddress::LocalHost, 0);
        const QString api = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
        return {QStringLiteral("--music-api"), api, QStringLiteral("--radio-api"), api};
    }
};

// The room's own catalogue over one song: a requested song has an address
// and plays (silently).
struct CatalogueRoomTest : RoomTest {
    QTemporaryDir music;
    quint16 cataloguePort = freePort();
    QStringList services() override
    {
        EXPECT_TRUE(lirune::test::makeLibrary(music.path(), {{"qingtian.mp3", "晴天", "周杰伦", "叶惠美", 6.0, ""}}));
        return {QStringLiteral("--music-dir"),    music.path(),
                QStringLiteral("--catalog-port"), QString::number(cataloguePort),
                QStringLiteral("--audio-output"), QStringLiteral("null")};
    }
    std::string songId()
    {
        const auto songs = MusicApi("http://127.0.0.1:" + std::to_string(cataloguePort)).SearchSongs("晴天", 0);
        return songs.empty() ? std::string() : songs[0].id;
    }
};

} // namespace

TEST_F(RoomTest, ClientsJoinAndSeeTheRoom)
{
    TestClient& a = join(QStringLiteral("A"));
    TestClient& b = join(QStringLiteral("B"));
    TestClient& c = join(QStringLiteral("C"));
    for (TestClient* x : {&a, &b, &c}) {
        ASSERT_TRUE(waitFor([&] { return rootOf(*x) == QStringLiteral("在线用户（3）"); }));
        EXPECT_EQ(namesOf(*x), (QStringList{"C", "B", "A"})) << "last row first";
        EXPECT_TRUE(label(*x, "群名称").endsWith(QStringLiteral("（3）"))) << label(*x, "群名称").toStdString();
        EXPECT_EQ(x->find<QPushButton>(QStringLiteral("连接服务端"))->text(), QStringLiteral("已连接"));
    }
    EXPECT_TRUE(waitFor([&] { return hasLine(a, QStringLiteral("C 进入了聊天室")); }));
    // Nothing has played: the two-field "首次获取" leaves the title alone.
    EXPECT_EQ(label(a, "歌曲名称显示"), QStringLiteral("当前暂无播放歌曲"));

    c.app.reset(); // C leaves
    ASSERT_TRUE(waitFor([&] { return rootOf(a) == QStringLiteral("在线用户（2）"); }));
    EXPECT_EQ(namesOf(a), (QStringList{"B", "A"}));
    EXPECT_TRUE(waitFor([&] { return hasLine(a, QStringLiteral("C 退出了聊天室")); }));
}

TEST_F(RoomTest, TheOperatorsChangesReachTheClients)
{
    TestClient& a = join(QStringLiteral("A"));
    TestClient& b = join(QStringLiteral("B"));
    QWidget* skipA = a.find<QWidget>(QStringLiteral("切歌"));

    room.command(QStringLiteral("group 周五音乐趴"));
    EXPECT_TRUE(waitFor([&] { return label(a, "群名称") == QStringLiteral("周五音乐趴（2）"); }));
    EXPECT_TRUE(waitFor([&] { return label(b, "群名称") == QStringLiteral("周五音乐趴（2）"); }));

    room.command(QStringLiteral("allowskip on"));
    EXPECT_TRUE(waitFor([&] { return skipA->isVisible() && hasLine(a, QStringLiteral("切歌功能已开启")); }));
    room.command(QStringLiteral("allowskip off"));
    EXPECT_TRUE(waitFor([&] { return !skipA->isVisible() && hasLine(a, QStringLiteral("切歌功能已禁止")); }));

    room.command(QStringLiteral("interval 25"));
    EXPECT_TRUE(waitFor([&] { return a.app->context().state->requestInterval() == 25; }));

    // The ban reaches only its user.
    room.command(QStringLiteral("ban 2"), QStringLiteral("ban：B"));
    const char* controls[] = {"歌单列表框", "音乐列表框", "搜索框", "加载更多"};
    EXPECT_TRUE(waitFor([&] { return label(b, "透明标签1") == QStringLiteral("你已经被禁止点歌了！"); }));
    for (const char* name : controls)
        EXPECT_FALSE(b.find<QWidget>(QString::fromUtf8(name))->isEnabled()) << name;
    EXPECT_TRUE(a.find<QWidget>(QStringLiteral("音乐列表框"))->isEnabled());
    room.command(QStringLiteral("unban 2"), QStringLiteral("unban：B"));
    EXPECT_TRUE(waitFor([&] { return label(b, "透明标签1") == QStringLiteral("你已经可以正常点歌了！"); }));
    for (const char* name : controls)
        EXPECT_TRUE(b.find<QWidget>(QString::fromUtf8(name))->isEnabled()) << name;

    // The kick ends the kicked client only.
    room.command(QStringLiteral("kick 2"), QStringLiteral("kick：B"));
    EXPECT_TRUE(waitFor([&] { return b.endNowCalls == 1; }));
    EXPECT_EQ(a.endNowCalls, 0);
}

TEST_F(RoomTest, ChatGoesToEveryoneOnTheRightSide)
{
    TestClient& a = join(QStringLiteral("A"));
    TestClient& b = join(QStringLiteral("B"));
    ASSERT_TRUE(b.app->connection()->connection()->send(proto::sendText("http://127.0.0.1:9/B", "B", "晚上好")));
    auto lastText = [](TestClient& c) { return c.app->chat()->GetItem(c.app->chat()->ItemCount() - 1); };
    ASSERT_TRUE(waitFor([&] { return lastText(a).text == QStringLiteral("晚上好"); }));
    ASSERT_TRUE(waitFor([&] { return lastText(b).text == QStringLiteral("晚上好"); }));
    EXPECT_FALSE(lastText(a).ownSide);
    EXPECT_EQ(lastText(a).nickname, QStringLiteral("B"));
    EXPECT_FALSE(lastText(a).nicknameRect.isEmpty());
    EXPECT_TRUE(lastText(b).ownSide);
    EXPECT_TRUE(lastText(b).nicknameRect.isEmpty());
}

// Every character a user can type survives the room: texts GBK has and texts
// it lacks go from one client through the server to another, as nickname,
// user list row, chat line, server log and history row, and come back as the
// very same characters. Texts GBK has keep their GBK bytes.
namespace {

struct TextCase {
    const char* name;
    QString text;
    // The bytes GBK gives the text, where GBK has every character of it.
    QByteArray gbkBytes;
};

const TextCase kCases[] = {
    {"Chinese", QStringLiteral("晴天娃娃"), QByteArray("\xC7\xE7\xCC\xEC\xCD\xDE\xCD\xDE")},
    {"GBK's euro", QStringLiteral("价格€5"), QByteArray("\xBC\xDB\xB8\xF1\x80\x35")},
    {"Japanese", QStringLiteral("桜の道"), QByteArray("\x97\x40\xA4\xCE\xB5\xC0")},
    {"Korean and emoji", QStringLiteral("안녕😀지수"), {}},
    {"emoji", QStringLiteral("🎵😀"), {}},
    {"Han beyond GBK", QStringLiteral("𠀀字"), {}},
    {"mixed", QStringLiteral("Mix 中文 한국어 😀𠀀é€"), {}},
};

ChatItem lastItem(TestClient& c)
{
    ChatView* v = c.app->chat();
    return v->ItemCount() ? v->GetItem(v->ItemCount() - 1) : ChatItem{};
}

QString dgjlPath(const TestClient& c)
{
    return QDir(c.configDir.path()).filePath(QStringLiteral("dgjl.ini"));
}

std::string wire(const QString& text)
{
    return utf8ToGbk(text.toStdString());
}

} // namespace

TEST(TextThroughTheRoom, EveryCharacterArrivesAsItWasTyped)
{
    RoomServer room;
    ASSERT_TRUE(room.start()) << room.log().toStdString();
    // A plain protocol peer sees the bytes the server sends.
    lirune::test::TestClient peer;
    ASSERT_TRUE(peer.connect(room.port()));
    ASSERT_TRUE(peer.join("旁听"));

    for (const TextCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString& t = c.text;
        peer.clear();
        // The nickname comes from pz.ini, written in the files' encoding.
        auto writer = std::make_unique<TestClient>(pzFor(room.port(), t));
        auto reader = std::make_unique<TestClient>(pzFor(room.port(), QStringLiteral("读者")));
        ASSERT_TRUE(writer->app->StartClient());
        ASSERT_TRUE(waitFor([&] { return namesOf(*writer).contains(t); }))
            << namesOf(*writer).join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(reader->app->StartClient());
        ASSERT_TRUE(waitFor([&] { return namesOf(*reader) == QStringList({QStringLiteral("读者"), t, "旁听"}); }))
            << namesOf(*reader).join('|').toStdString();

        // The server's own log names the user as typed.
        const int logged = room.log().size();
        room.command(QStringLiteral("users"));
        EXPECT_TRUE(waitFor([&] { return room.log().indexOf(QLatin1Char('\t') + t + QLatin1Char('\t'), logged) >= 0; }))
            << room.log().mid(logged).toStdString();

        // A chat line typed and sent.
        const QString line = t + QStringLiteral(" 说：") + t;
        writer->find<QPlainTextEdit>(QStringLiteral("超级编辑框2"))->setPlainText(line);
        writer->find<QPushButton>(QStringLiteral("发送信息"))->click();
        ASSERT_TRUE(waitFor([&] { return lastItem(*reader).text == line; })) << lastItem(*reader).text.toStdString();
        EXPECT_EQ(lastItem(*reader).nickname, t);
        EXPECT_FALSE(lastItem(*reader).ownSide);
        ASSERT_TRUE(waitFor([&] { return lastItem(*writer).text == line; }));
        EXPECT_TRUE(lastItem(*writer).ownSide) << "the sender knows its own name again";

        // On the wire: GBK's bytes where GBK has the text, the four-byte forms
        // where it has not; either way the same characters back.
        ASSERT_TRUE(waitFor([&] { return peer.count("收到信息") == 1; }));
        const auto chat = peer.of("收到信息").front();
        const std::vector<std::string> raw = SplitFields(textOf(chat.payload));
        ASSERT_EQ(raw.size(), 3u);
        EXPECT_EQ(raw[1], wire(t));
        EXPECT_EQ(QString::fromStdString(gbkToUtf8(raw[1])), t);
        EXPECT_EQ(QString::fromStdString(gbkToUtf8(raw[2])), line);
        if (!c.gbkBytes.isEmpty())
            EXPECT_EQ(QByteArray::fromStdString(raw[1]), c.gbkBytes);
        else
            EXPECT_EQ(raw[1].find('?'), std::string::npos);

        // A history row goes into dgjl.ini and comes back in the next client.
        writer->app->findChild<HistoryController*>()->AppendHistory(t, t, t);
        const QByteArray file = readBytes(dgjlPath(*writer));
        EXPECT_TRUE(file.contains(QByteArray::fromStdString("0=" + wire(t) + "\r\n"))) << file.toStdString();
        if (!c.gbkBytes.isEmpty())
            EXPECT_TRUE(file.contains(c.gbkBytes));
        TestClient next;
        ASSERT_TRUE(writeBytes(dgjlPath(next), file));
        ASSERT_TRUE(next.app->StartClient());
        const QTreeWidget* history = next.window()->historyPage()->history;
        ASSERT_GE(history->topLevelItemCount(), 1);
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(history->topLevelItem(0)->text(col), t) << col;

        writer.reset();
        reader.reset();
        ASSERT_TRUE(waitFor([&] { return peer.lastText("在线用户") == "在线用户（旁听|）"; }))
            << peer.lastText("在线用户");
    }
}

namespace {

bool sendRequest(TestClient& c, const char* requester, const char* song, const char* artist, const char* id)
{
    return c.app->connection()->connection()->send(proto::songRequest(requester, song, artist, id));
}

} // namespace

TEST_F(SilentCatalogueRoomTest, RequestsQueueInOrder)
{
    TestClient& a = join(QStringLiteral("A"));
    TestClient& b = join(QStringLiteral("B"));
    QListWidget* queue = a.find<QListWidget>(QStringLiteral("超级列表框1"));
    // Two connections race at the server: the second request waits for the
    // first to be queued.
    ASSERT_TRUE(sendRequest(a, "A", "晴天", "周杰伦", "1001"));
    ASSERT_TRUE(waitFor([&] { return queue->count() == 1; })) << room.log().toStdString();
    ASSERT_TRUE(sendRequest(b, "B", "夜曲", "周杰伦", "1002"));
    ASSERT_TRUE(waitFor([&] { return queue->count() == 2; })) << room.log().toStdString();
    EXPECT_EQ(queue->item(0)->text(), QStringLiteral("晴天-A")) << "first queued on top";
    EXPECT_EQ(queue->item(1)->text(), QStringLiteral("夜曲-B"));
}

TEST_F(CatalogueRoomTest, TheSongStartReachesEveryone)
{
    TestClient& a = join(QStringLiteral("A"));
    TestClient& b = join(QStringLiteral("B"));
    // A request on the idle room starts at once and everyone is told.
    const std::string id = songId();
    ASSERT_FALSE(id.empty()) << room.log().toStdString();
    ASSERT_TRUE(sendRequest(a, "A", "晴天", "周杰伦", id.c_str()));
    const QString line = QStringLiteral("当前播放的歌曲来自 A 点播的 【晴天 - 周杰伦】");
    for (TestClient* c : {&a, &b}) {
        ASSERT_TRUE(waitFor([&] { return hasLine(*c, line); }, std::chrono::seconds(15)));
        EXPECT_EQ(label(*c, "歌曲名称显示"), QStringLiteral("晴天-周杰伦 (A)"));
        EXPECT_EQ(label(*c, "歌词文本显示"), QStringLiteral("晴天-周杰伦"));
    }
}

// The server goes away and comes back: the client shows the loss, disables
// what cannot work, keeps trying by itself without a box, and on the rejoin
// the room's snapshot puts everything back. The connect button still works
// meanwhile.
TEST_F(RoomTest, TheClientComesBackByItselfAfterTheServerRestarts)
{
    TestClient& a = join(QStringLiteral("A"));
    room.command(QStringLiteral("group 周五音乐趴"));
    ASSERT_TRUE(waitFor([&] { return label(a, "群名称") == QStringLiteral("周五音乐趴（1）"); }));
    QLabel* notice = a.find<QLabel>(QStringLiteral("连接状态"));
    EXPECT_FALSE(notice->isVisible());
    const char* controls[] = {"音乐列表框", "歌单列表框", "搜索框", "超级编辑框2", "发送信息", "表情按钮", "图片按钮"};

    ASSERT_TRUE(room.stop());
    ASSERT_TRUE(waitFor([&] { return a.app->connection()->isReconnecting(); }, std::chrono::seconds(15)));
    EXPECT_TRUE(hasLine(a, QStringLiteral("聊天室已断开")));
    EXPECT_EQ(a.find<QPushButton>(QStringLiteral("连接服务端"))->text(), QStringLiteral("重新连接"));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("正在重新连接…"));
    for (const char* name : controls)
        EXPECT_FALSE(a.find<QWidget>(QString::fromUtf8(name))->isEnabled()) << name;
    EXPECT_EQ(label(a, "透明标签1"), QStringLiteral("正在重新连接…")) << "the reason beside the request controls";
    EXPECT_EQ(a.find<QPlainTextEdit>(QStringLiteral("超级编辑框2"))->placeholderText(),
              QStringLiteral("正在重新连接…"));
    EXPECT_EQ(label(a, "歌曲名称显示"), QStringLiteral("当前暂无播放歌曲"));
    EXPECT_EQ(label(a, "群名称"), QStringLiteral("周五音乐趴")) << "no head count while away";
    EXPECT_EQ(rootOf(a), QStringLiteral("在线用户（1）")) << "the tree keeps its content";

    // Quiet retries: the first has run (and failed) before the server is back.
    ASSERT_TRUE(waitFor([&] { return label(a, "透明标签5") == QStringLiteral("正在重新连接…"); }));
    ASSERT_TRUE(room.restart()) << room.log().toStdString();
    ASSERT_TRUE(
        waitFor([&] { return label(a, "群名称").endsWith(QStringLiteral("（1）")); }, std::chrono::seconds(20)));
    EXPECT_TRUE(a.prompts->shown.empty()) << "no box for an attempt nobody pressed for";
    EXPECT_EQ(a.find<QPushButton>(QStringLiteral("连接服务端"))->text(), QStringLiteral("已连接"));
    EXPECT_FALSE(notice->isVisible());
    EXPECT_FALSE(a.app->connection()->isReconnecting());
    for (const char* name : controls)
        EXPECT_TRUE(a.find<QWidget>(QString::fromUtf8(name))->isEnabled()) << name;
    EXPECT_TRUE(hasLine(a, QStringLiteral("聊天室连接成功")));

    // Away again, the button is pressed: its failure is told as always, and
    // the client keeps trying until the server is back.
    ASSERT_TRUE(room.stop());
    ASSERT_TRUE(waitFor([&] { return a.app->connection()->isReconnecting(); }, std::chrono::seconds(15)));
    QPushButton* button = a.find<QPushButton>(QStringLiteral("连接服务端"));
    ASSERT_TRUE(waitFor([&] { return button->isEnabled(); }));
    button->click();
    ASSERT_TRUE(waitFor([&] { return !a.prompts->shown.empty(); }));
    EXPECT_EQ(a.prompts->shown.back().text, QStringLiteral("连接失败，请检查IP配置"));
    EXPECT_TRUE(a.app->connection()->isReconnecting());
    ASSERT_TRUE(room.restart()) << room.log().toStdString();
    ASSERT_TRUE(waitFor([&] { return button->text() == QStringLiteral("已连接"); }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitFor([&] { return rootOf(a) == QStringLiteral("在线用户（1）"); }));
}

// The program itself.
namespace {

void launch(QProcess& p, const QString& configDir, const QString& lockDir)
{
    p.setProgram(QDir(binDir()).filePath(QStringLiteral("lirune-client")));
    p.setArguments({QStringLiteral("--config-dir"), configDir, QStringLiteral("--runtime-dir"), lockDir,
                    QStringLiteral("--default-server"), QStringLiteral("127.0.0.1"), QStringLiteral("--default-avatar"),
                    QStringLiteral("http://127.0.0.1:9/a.png"), QStringLiteral("--unattended")});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start();
}

// Whether a process holds the single-instance lock on `path`. Read from
// /proc/locks: trying the lock here could make the copy being tested fail.
bool lockHeld(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // "1: FLOCK  ADVISORY  WRITE 4242 00:2a:123456 0 EOF"
    const QString inode = QStringLiteral(":%1").arg(st.st_ino);
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 6 && f[1] == "FLOCK" && QString::fromLatin1(f[5]).endsWith(inode))
            return true;
    }
    return false;
}

void stop(QProcess& p)
{
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
    }
}

} // namespace

TEST(ClientProgram, ASecondCopyIsRefusedAndTheFirstRunsOn)
{
    QTemporaryDir configA, configB, locks;
    QProcess first, second;
    launch(first, configA.path(), locks.path());
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return lockHeld(QDir(locks.path()).filePath(QStringLiteral("Tovar.lock"))); }));
    launch(second, configB.path(), locks.path());
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(
        QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("客户端已打开！请勿重复打开！")));
    EXPECT_EQ(first.state(), QProcess::Running);
    stop(first);
}

// The program saves a change as it comes, and every way the process is told
// to end leaves through the event loop with both files holding it: the
// signals a terminal, a service manager or a logout sends, and the kick,
// which tells the user first.
TEST(ClientProgram, SignalsAndTheKickEndItCleanlyWithTheSettingsSaved)
{
    RoomServer room;
    ASSERT_TRUE(room.start());
    struct Case {
        const char* way;
        int signal; // 0: the operator's kick
    };
    int n = 0;
    for (const Case& k : {Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}, Case{"SIGINT", SIGINT}, Case{"kick", 0}}) {
        SCOPED_TRACE(k.way);
        ++n;
        QTemporaryDir config, locks;
        const QString nickname = QStringLiteral("K%1").arg(n);
        const QString pzPath = QDir(config.path()).filePath(QStringLiteral("pz.ini"));
        ASSERT_TRUE(writeBytes(pzPath, pzFor(room.port(), nickname)));
        QProcess client;
        launch(client, config.path(), locks.path());
        ASSERT_TRUE(waitFor(
            [&] {
                room.command(QStringLiteral("users"));
                return room.log().contains(QStringLiteral("\t%1\t").arg(nickname));
            },
            std::chrono::seconds(20)));
        // A change while it runs is on disk without any exit.
        const QString group = QStringLiteral("第%1组").arg(n);
        room.command(QStringLiteral("group ") + group);
        ASSERT_TRUE(waitFor([&] { return readBytes(pzPath).contains(gbk(group + QStringLiteral("（1）"))); }));

        if (k.signal)
            ::kill(pid_t(client.processId()), k.signal);
        else
            room.command(QStringLiteral("kick 1"), QStringLiteral("kick：") + nickname);
        ASSERT_TRUE(client.waitForFinished(15000));
        EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << "not killed by the signal";
        EXPECT_EQ(client.exitCode(), 0);
        const IniFile pz = IniFile::load(QFile::encodeName(pzPath).toStdString());
        const IniFile e =
            IniFile::load(QFile::encodeName(QDir(config.path()).filePath(QStringLiteral("e.ini"))).toStdString());
        EXPECT_TRUE(QString::fromStdString(pz.text("Wind", "群名称")).startsWith(group));
        EXPECT_TRUE(QString::fromStdString(e.text("Wind", "公告")).startsWith(group));
        EXPECT_EQ(QString::fromStdString(e.text("Wind", "用户名")), nickname);
        const QString said = QString::fromUtf8(client.readAllStandardError());
        EXPECT_EQ(said.contains(QStringLiteral("你已被管理员移出聊天室")), k.signal == 0) << said.toStdString();
    }
}
