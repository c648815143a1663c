// The client's end of the protocol, against our own ServerChannel run by the
// test: the join, every server message of the vocabulary and what it changes
// in the views, connection loss, the skip button and "卸载".
#include <QBuffer>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkInterface>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTreeWidget>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "builtin_emoticons.h"
#include "chat_page.h"
#include "chat_view.h"
#include "client_channel.h"
#include "client_fixture.h"
#include "connection_controller.h"
#include "local_address.h"
#include "lyrics_controller.h"
#include "lyrics_window.h"
#include "client_state.h"
#include "message_table.h"
#include "server_channel.h"
#include "server_connection.h"
#include "slide_drawer.h"
#include "test_server.h"
#include "tray_icon.h"

using namespace lirune;
using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::waitFor;

namespace {

// Builds the client's settings file for one test: server address, port and nickname, with notices
// and launch switched on. The default nickname is the one later tests expect as the join's first
// field and as the sender that lands on the own side.
QByteArray pzFor(quint16 port, const QString& nickname = QStringLiteral("小明"),
                 const QString& server = QStringLiteral("127.0.0.1"))
{
    return windIni({{QStringLiteral("IP"), server},
                    {QStringLiteral("端口"), QString::number(port)},
                    {QStringLiteral("用户名"), nickname},
                    {QStringLiteral("是否弹窗"), QStringLiteral("真")},
                    {QStringLiteral("是否打开启动"), QStringLiteral("真")}});
}

// Each test gets its own server and a client that has already connected and joined it. `chat` does
// not own the view it points at and stays valid only while `c` lives.
struct MessagesTest : ::testing::Test {
    // The server is declared before `c`, so members are destroyed in reverse order: the client
    // goes first and the server outlives it.
    TestServer server;
    std::unique_ptr<TestClient> c;
    ChatView* chat = nullptr;

    void SetUp() override
    {
        // The settings point at this server's port, so the automatic connection at start-up
        // reaches it.
        c = std::make_unique<TestClient>(pzFor(server.port()));
        // Picture addresses the tests push are answered from this map with generated PNGs of known
        // sizes. This lets picture rects be compared with sizes such as 120x90 for the sticker.
        c->pictures.insert(QStringLiteral("http://127.0.0.1:9/face.png"), pngOf(64, 64));
        c->pictures.insert(QStringLiteral("http://127.0.0.1:9/sticker.png"), pngOf(120, 90));
        c->pictures.insert(QStringLiteral("http://127.0.0.1:9/radio.png"), pngOf(300, 300));
        // Only the id "186016" yields a cover (500x500). Any other id, such as the "1" used in the
        // loss test, yields empty bytes and so no cover.
        c->app->setCoverFetcher(
            [](const QString& id) { return id == QLatin1String("186016") ? pngOf(500, 500) : QByteArray(); });
        ASSERT_TRUE(c->app->StartClient());
        c->window()->show();
        chat = c->app->chat();
        // Waiting for the join here means every message a test pushes reaches a client that has
        // already joined.
        ASSERT_TRUE(waitFor([&] { return !server.received(cmd::kUserJoin).empty(); }));
    }

    // Falls back to a button of that name when no label has it, so status labels and the connect
    // button share one helper.
    QString text(const char* name)
    {
        if (auto* l = c->find<QLabel>(QString::fromUtf8(name)))
            return l->text();
        return c->find<QPushButton>(QString::fromUtf8(name))->text();
    }
    // The line the desktop lyrics window shows.
    QString lyricsLine() { return c->app->findChild<LyricsController*>()->window()->text(); }
    // Finds the widget by object name, whatever its type, and reports whether it is enabled.
    bool enabled(const char* name) { return c->find<QWidget>(QString::fromUtf8(name))->isEnabled(); }
    // Sends and waits until the chat has `rows` more rows.
    void expectRows(int added, const std::function<void()>& send)
    {
        // Counts from the rows already present. With 5 rows and `added` 2 it waits for at least 7,
        // then expects exactly 7.
        const int before = chat->ItemCount();
        send();
        ASSERT_TRUE(waitFor([&] { return chat->ItemCount() >= before + added; })) << "rows: " << chat->ItemCount();
        // The short pause lets any stray extra row arrive before the exact count is checked.
        QTest::qWait(10);
        EXPECT_EQ(chat->ItemCount(), before + added);
    }
    // Lets every message sent so far be handled (the channel keeps order).
    void settle()
    {
        // A who-joined notice acts as the sentinel. Because messages are handled in order, its row
        // appearing means everything pushed before it has been handled.
        const int before = chat->ItemCount();
        server.pushText(cmd::kWhoJoined, QStringLiteral("哨兵"));
        // The sentinel adds exactly one row. Callers that count rows must allow for it.
        ASSERT_TRUE(waitFor([&] { return chat->ItemCount() == before + 1; }));
    }
    // Requires the chat to have at least one row.
    ChatItem lastItem() { return chat->GetItem(chat->ItemCount() - 1); }
};

} // namespace

TEST_F(MessagesTest, AutomaticConnectionJoinsAndUpdatesTheViews)
{
    // Exactly one join arrives, with two fields: the nickname and this end's address.
    const auto joins = server.received(cmd::kUserJoin);
    ASSERT_EQ(joins.size(), 1u);
    ASSERT_EQ(joins[0].fields.size(), 2u);
    EXPECT_EQ(joins[0].fields[0], QStringLiteral("小明"));
    // This end of the connection: over loopback that is 127.0.0.1, whatever
    // the host name resolves to (127.0.1.1 on Debian-style systems).
    EXPECT_EQ(joins[0].fields[1], QStringLiteral("127.0.0.1"));

    // After joining, the connect button reads "已连接" and is disabled so it cannot be pressed twice.
    EXPECT_EQ(text("连接服务端"), QStringLiteral("已连接"));
    EXPECT_FALSE(enabled("连接服务端"));
    EXPECT_TRUE(enabled("按钮1"));
    EXPECT_EQ(text("透明标签1"), QStringLiteral("连接服务端成功！"));
    EXPECT_EQ(text("透明标签5"), QStringLiteral("lirune-client V4.5"));
    for (const char* name : {"音乐列表框", "搜索框", "歌单列表框"})
        EXPECT_TRUE(enabled(name)) << name;
    EXPECT_EQ(chat->GetItemText(chat->ItemCount() - 1), QStringLiteral("聊天室连接成功"));
    // The settings drawer is not closed at once, so the test waits for it rather than checking
    // immediately.
    ASSERT_TRUE(waitFor([&] { return c->window()->chatPage()->settingsSlider->isClosed(); }));
}

// Over a LAN address the join carries that end of the connection, not what
// the host name resolves to (a loopback address on many systems).
TEST(JoinAddress, AJoinOverALanAddressCarriesThisEndOfTheConnection)
{
    // Takes the first IPv4 address that is neither loopback nor link-local.
    QString lan;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback() && !a.isLinkLocal()) {
            lan = a.toString();
            break;
        }
    if (lan.isEmpty())
        GTEST_SKIP() << "this machine has no IPv4 address besides loopback";
    TestServer server;
    // The client is pointed at the server through the LAN address instead of loopback.
    TestClient c(pzFor(server.port(), QStringLiteral("小明"), lan));
    ASSERT_TRUE(c.app->StartClient());
    ASSERT_TRUE(waitFor([&] { return !server.received(cmd::kUserJoin).empty(); }));
    const auto joins = server.received(cmd::kUserJoin);
    ASSERT_EQ(joins[0].fields.size(), 2u);
    EXPECT_EQ(joins[0].fields[1], lan);
}

TEST_F(MessagesTest, EveryNicknameChangeIsSent)
{
    // Typing two characters changes the name twice.
    QLineEdit* box = c->find<QLineEdit>(QStringLiteral("姓名编辑框"));
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("ab"));
    EXPECT_EQ(text("姓名标签"), QStringLiteral("小明ab"));
    // One name change is sent per keystroke, each carrying the whole name so far: "小明a", then
    // "小明ab".
    ASSERT_TRUE(waitFor([&] { return server.received(cmd::kNameChange).size() == 2; }));
    const auto changes = server.received(cmd::kNameChange);
    EXPECT_EQ(changes[0].text, QStringLiteral("小明a"));
    EXPECT_EQ(changes[1].text, QStringLiteral("小明ab"));
}

TEST_F(MessagesTest, RoomStateMessages)
{
    // The trailing "|" adds no empty user. Three names give the header "在线用户（3）", with the
    // children in the order pushed.
    server.pushText(cmd::kOnlineUsers, QStringLiteral("在线用户（C|B|A|）"));
    // The list shows "歌A-小明" first and "歌B-小红" second, the reverse of the pushed order.
    server.pushText(cmd::kQueuedSongs, QStringLiteral("歌B-小红|歌A-小明|"));
    // The group name and count fields are joined as "name（count）" in the group label.
    server.push(cmd::kGroupNameAndCount, {QStringLiteral("周五音乐趴"), QStringLiteral("3")});
    // The interval is stored in the client state as a number, not shown.
    server.pushText(cmd::kRequestInterval, QStringLiteral("15"));
    server.pushText(cmd::kSongTime, QStringLiteral("01:02 | 03:04"));
    server.pushText(cmd::kOnlineCount, QStringLiteral("3"));
    server.pushText(cmd::kCurrentQueueRow, QStringLiteral("歌A-小明"));
    settle();

    QTreeWidget* tree = c->find<QTreeWidget>(QStringLiteral("树型框1"));
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* root = tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("在线用户（3）"));
    ASSERT_EQ(root->childCount(), 3);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("C"));
    EXPECT_EQ(root->child(1)->text(0), QStringLiteral("B"));
    EXPECT_EQ(root->child(2)->text(0), QStringLiteral("A"));
    EXPECT_TRUE(root->isExpanded());

    // "超级列表框1" is the list of queued songs.
    QListWidget* queue = c->find<QListWidget>(QStringLiteral("超级列表框1"));
    ASSERT_EQ(queue->count(), 2);
    EXPECT_EQ(queue->item(0)->text(), QStringLiteral("歌A-小明"));
    EXPECT_EQ(queue->item(1)->text(), QStringLiteral("歌B-小红"));

    EXPECT_EQ(text("群名称"), QStringLiteral("周五音乐趴（3）"));
    EXPECT_EQ(c->app->context().state->requestInterval(), 15);
    EXPECT_EQ(text("进度_时间"), QStringLiteral("01:02 | 03:04"));

    // An empty queue empties the list; the tree is rebuilt each time.
    server.pushText(cmd::kQueuedSongs, QString());
    // Holds a single user, so the rebuilt header count drops to 1.
    server.pushText(cmd::kOnlineUsers, QStringLiteral("在线用户（A|）"));
    settle();
    EXPECT_EQ(queue->count(), 0);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("在线用户（1）"));
}

TEST_F(MessagesTest, SkipPermissionAndRequestBan)
{
    QWidget* skip = c->find<QWidget>(QStringLiteral("切歌"));
    struct Case {
        const char* text;
        bool visible;
    };
    // Only "真" shows the button. Any other text, "假" or "是" alike, hides it. The cases alternate
    // so each change from shown to hidden and back is checked.
    for (const Case& k : {Case{"真", true}, Case{"假", false}, Case{"真", true}, Case{"是", false}}) {
        server.pushText(cmd::kSkipButtonShown, QString::fromUtf8(k.text));
        settle();
        EXPECT_EQ(skip->isVisible(), k.visible) << k.text;
    }

    // An allowed skip adds one chat row and also shows the notice in the status label.
    expectRows(1, [&] { server.pushEmpty(cmd::kSkipAllowed); });
    EXPECT_TRUE(skip->isVisible());
    EXPECT_EQ(text("透明标签1"), QStringLiteral("切歌功能已开启"));
    EXPECT_EQ(lastItem().text, QStringLiteral("切歌功能已开启"));
    expectRows(1, [&] { server.pushEmpty(cmd::kSkipForbidden); });
    EXPECT_FALSE(skip->isVisible());
    EXPECT_EQ(lastItem().text, QStringLiteral("切歌功能已禁止"));

    // These four controls are the ways to request a song, and all of them follow the ban.
    const char* requestControls[] = {"歌单列表框", "音乐列表框", "搜索框", "加载更多"};
    expectRows(1, [&] { server.pushEmpty(cmd::kRequestBanned); });
    for (const char* name : requestControls)
        EXPECT_FALSE(enabled(name)) << name;
    // The status label text ends in "了！", while the chat row has the shorter wording.
    EXPECT_EQ(text("透明标签1"), QStringLiteral("你已经被禁止点歌了！"));
    EXPECT_EQ(lastItem().text, QStringLiteral("你已经被禁止点歌"));
    expectRows(1, [&] { server.pushEmpty(cmd::kRequestNormal); });
    for (const char* name : requestControls)
        EXPECT_TRUE(enabled(name)) << name;
    EXPECT_EQ(text("透明标签1"), QStringLiteral("你已经可以正常点歌了！"));
    EXPECT_EQ(lastItem().text, QStringLiteral("你已经可以正常点歌"));
}

TEST_F(MessagesTest, ProgressLyricsAndNowPlaying)
{
    QWidget* bar = c->find<QWidget>(QStringLiteral("进度条_绿"));
    struct Case {
        const char* text;
        int width;
    };
    // The bar width follows the number: 321.9 becomes 321, "abc" gives 0, and "12abc" keeps its
    // leading 12.
    for (const Case& k : {Case{"321.9", 321}, Case{"578", 578}, Case{"400", 400}, Case{"abc", 0}, Case{"12abc", 12}}) {
        server.pushText(cmd::kSongProgress, QString::fromUtf8(k.text));
        settle();
        EXPECT_EQ(bar->width(), k.width) << k.text;
    }

    // A lyric line goes both to the main window's label and to the desktop lyrics window.
    server.pushText(cmd::kLyricChanged, QStringLiteral("故事的小黄花"));
    settle();
    EXPECT_EQ(text("歌词文本显示"), QStringLiteral("故事的小黄花"));
    EXPECT_EQ(lyricsLine(), QStringLiteral("故事的小黄花"));

    // Two fields: nothing has played yet; nothing changes.
    const QString titleBefore = text("歌曲名称显示");
    server.push(cmd::kFirstFetch, {QStringLiteral("小红"), QStringLiteral("晴天 - 周杰伦")});
    settle();
    EXPECT_EQ(text("歌曲名称显示"), titleBefore);

    // With three fields the title is shown as "title(requester)" with no space. The third field,
    // "186016", fetches the 500x500 cover.
    server.push(cmd::kFirstFetch, {QStringLiteral("小红"), QStringLiteral("晴天 - 周杰伦"), QStringLiteral("186016")});
    settle();
    EXPECT_EQ(text("歌曲名称显示"), QStringLiteral("晴天 - 周杰伦(小红)"));
    QLabel* cover = c->find<QLabel>(QStringLiteral("歌曲封面显示"));
    // The cover is not set at once, so the test waits for it.
    ASSERT_TRUE(waitFor([&] { return !cover->pixmap().isNull(); }));
    // A radio snapshot carries an address where the id would be: no cover.
    server.push(cmd::kFirstFetch,
                {QStringLiteral("系统随机"), QStringLiteral("a - b"), QStringLiteral("http://127.0.0.1:9/x.png")});
    settle();
    // The address in place of an id clears a cover that was shown before.
    ASSERT_TRUE(waitFor([&] { return cover->pixmap().isNull(); }));
}

TEST_F(MessagesTest, ASongStartShowsTitleLineCardAndNotice)
{
    // Fields: requester, title, singer and id. Two rows follow: a notice line and a picture card.
    expectRows(2, [&] {
        server.push(
            cmd::kSongStarted,
            {QStringLiteral("小红"), QStringLiteral("晴天"), QStringLiteral("周杰伦"), QStringLiteral("186016")}, true);
    });
    // Until lyric lines arrive, the lyrics windows show "title-singer".
    EXPECT_EQ(lyricsLine(), QStringLiteral("晴天-周杰伦"));
    EXPECT_EQ(text("歌词文本显示"), QStringLiteral("晴天-周杰伦"));
    // Unlike the first-fetch snapshot, a song start puts a space before "(requester)".
    EXPECT_EQ(text("歌曲名称显示"), QStringLiteral("晴天-周杰伦 (小红)"));
    const int n = chat->ItemCount();
    EXPECT_EQ(chat->GetItemText(n - 2), QStringLiteral("当前播放的歌曲来自 小红 点播的 【晴天 - 周杰伦】"));
    const ChatItem card = chat->GetItem(n - 1);
    EXPECT_EQ(card.kind, ChatItemKind::Picture);
    // The card is named after the title and uses the cover both as its avatar and as its picture.
    EXPECT_EQ(card.nickname, QStringLiteral("晴天"));
    EXPECT_FALSE(card.ownSide);
    EXPECT_EQ(card.avatar, card.picture);
    // The 500x500 cover is shown at 150x150.
    ASSERT_TRUE(waitFor([&] { return chat->GetItem(n - 1).pictureRect.size() == QSize(150, 150); }));
    EXPECT_EQ(c->app->tray()->balloonTitle(), QStringLiteral("播放歌曲通知！"));
    // The balloon names only the title, not the singer.
    EXPECT_EQ(c->app->tray()->balloonText(), QStringLiteral("当前播放的歌曲来自 小红 点播的 晴天"));

    expectRows(2, [&] {
        // For a random song the fourth field is a picture address, not an id.
        server.push(cmd::kRandomSong, {QStringLiteral("系统随机"), QStringLiteral("夜曲"), QStringLiteral("周杰伦"),
                                       QStringLiteral("http://127.0.0.1:9/radio.png")});
    });
    EXPECT_EQ(text("歌曲名称显示"), QStringLiteral("夜曲-周杰伦 (系统随机)"));
    EXPECT_EQ(chat->GetItemText(chat->ItemCount() - 2), QStringLiteral("正在进行随机播放！请点播歌曲！"));
    // A random song's card is named "title-singer", not just the title.
    EXPECT_EQ(lastItem().nickname, QStringLiteral("夜曲-周杰伦"));
    EXPECT_EQ(c->app->tray()->balloonText(), QStringLiteral("当前播放的歌曲来自系统随机点播的夜曲"));

    // With notices switched off the balloon stays as it was.
    c->find<QCheckBox>(QStringLiteral("是否弹窗选择框"))->click();
    server.pushText(cmd::kSongsRunningLow, QStringLiteral("当前点歌目录只剩3首，请点歌！"));
    settle();
    EXPECT_EQ(c->app->tray()->balloonText(), QStringLiteral("当前播放的歌曲来自系统随机点播的夜曲"));
    c->find<QCheckBox>(QStringLiteral("是否弹窗选择框"))->click();
    server.pushText(cmd::kSongsRunningLow, QStringLiteral("当前点歌目录只剩3首，请点歌！"));
    settle();
    EXPECT_EQ(c->app->tray()->balloonText(), QStringLiteral("当前点歌目录只剩3首，请点歌！"));
}

TEST_F(MessagesTest, NoticeLines)
{
    struct Case {
        std::string_view command;
        const char* text;
        const char* line;
    };
    // Joins and leaves get a fixed suffix; the skip notice is shown as sent.
    for (const Case& k :
         {Case{cmd::kWhoJoined, "小红", "小红 进入了聊天室"}, Case{cmd::kWhoLeft, "小红", "小红 退出了聊天室"},
          Case{cmd::kSkipNotice, "当前歌曲已被 小红 切掉", "当前歌曲已被 小红 切掉"}}) {
        expectRows(1, [&] { server.pushText(k.command, QString::fromUtf8(k.text)); });
        EXPECT_EQ(lastItem().kind, ChatItemKind::System);
        EXPECT_EQ(lastItem().text, QString::fromUtf8(k.line));
    }
    // The skip notice also goes to the status label. It is checked after the loop because it was
    // the last case.
    EXPECT_EQ(text("透明标签1"), QStringLiteral("当前歌曲已被 小红 切掉"));
}

TEST_F(MessagesTest, ChatMessagesSitOnTheSendersSide)
{
    const QString face = QStringLiteral("http://127.0.0.1:9/face.png");
    // Text fields: avatar address, sender nickname and text.
    expectRows(1, [&] { server.push(cmd::kReceivedText, {face, QStringLiteral("小红"), QStringLiteral("你好")}); });
    ChatItem others = lastItem();
    EXPECT_FALSE(others.ownSide);
    EXPECT_TRUE(others.showNickname);
    EXPECT_EQ(others.nickname, QStringLiteral("小红"));
    EXPECT_EQ(others.text, QStringLiteral("你好"));
    EXPECT_EQ(others.avatar.reference(), face);
    // Receiving a message puts focus in the message input box.
    EXPECT_TRUE(c->find<QPlainTextEdit>(QStringLiteral("超级编辑框2"))->hasFocus());

    // A sender equal to this client's own nickname lands on the own side, where no nickname is
    // drawn.
    expectRows(1, [&] { server.push(cmd::kReceivedText, {face, QStringLiteral("小明"), QStringLiteral("我也好")}); });
    EXPECT_TRUE(lastItem().ownSide);
    EXPECT_TRUE(lastItem().nicknameRect.isEmpty());
    // A nickname that matches nobody known is placed on the other side.
    expectRows(1, [&] { server.push(cmd::kReceivedText, {face, QStringLiteral("神秘人"), QStringLiteral("嘘")}); });
    EXPECT_FALSE(lastItem().ownSide);

    // Base64 picture with zero bytes after it; a sticker by address; emoticon 7.
    const QByteArray b64 = (pngOf(120, 60) + QByteArray(3, '\0')).toBase64();
    expectRows(1, [&] {
        server.push(cmd::kReceivedPicture, {face, QStringLiteral("小红"), QString::fromLatin1(b64)});
    });
    const int pictureRow = chat->ItemCount() - 1;
    // The picture is still decoded despite the trailing zero bytes, and its rect takes the image's
    // own 120x60.
    ASSERT_TRUE(waitFor([&] { return chat->GetItem(pictureRow).pictureRect.size() == QSize(120, 60); }));
    expectRows(1, [&] {
        server.push(cmd::kReceivedPictureEmoticon,
                    {face, QStringLiteral("小明"), QStringLiteral("http://127.0.0.1:9/sticker.png")});
    });
    const int stickerRow = chat->ItemCount() - 1;
    EXPECT_TRUE(chat->GetItem(stickerRow).ownSide);
    ASSERT_TRUE(waitFor([&] { return chat->GetItem(stickerRow).pictureRect.size() == QSize(120, 90); }));
    // The emoticon number is carried in the command word itself, so the message has only two
    // fields.
    expectRows(1, [&] { server.push(proto::commandWord(proto::Command::ReceivedEmoticon, 7), {face, QStringLiteral("小红")}); });
    EXPECT_EQ(lastItem().pictureRect.size(), QSize(kEmoticonSize, kEmoticonSize));
    // Equal cache keys show the row uses the built-in emoticon's pixmap, not a copy decoded again.
    EXPECT_EQ(lastItem().picture.pixels().cacheKey(), BuiltinEmoticon(7).cacheKey());

    // A picture field that is no picture: the row stays, with no picture.
    expectRows(1, [&] {
        // The field is valid base64 but does not decode to an image.
        server.push(cmd::kReceivedPicture, {face, QStringLiteral("小红"), QStringLiteral("bm90IGFuIGltYWdl")});
    });
    EXPECT_TRUE(lastItem().picture.isNull());
}

TEST_F(MessagesTest, WrongFieldCountsAndUnknownWordsAreIgnored)
{
    const QString face = QStringLiteral("http://127.0.0.1:9/face.png");
    // Each of these has one field too few or too many for its command, an unknown word or raw
    // bytes. None of them may add a row or change a label.
    server.push(cmd::kReceivedText, {face, QStringLiteral("小红")});
    server.push(cmd::kReceivedText, {face, QStringLiteral("小红"), QStringLiteral("a"), QStringLiteral("b")});
    server.push(proto::commandWord(proto::Command::ReceivedEmoticon, 1), {face});
    server.push(cmd::kGroupNameAndCount, {QStringLiteral("只有名字")});
    server.push(cmd::kSongStarted, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    server.pushText("\xCE\xB4\xD6\xAA", QStringLiteral("x")); // 未知
    // Eleven raw bytes are sent straight through the channel rather than built by `push`.
    server.channel().Send(server.handle(), std::string("\x0D\x0F\x3E\x03garbage", 11));
    const int before = chat->ItemCount();
    settle();
    EXPECT_EQ(chat->ItemCount(), before + 1) << "only the sentinel arrived";
    // The one-field group message was dropped, so the group label keeps its text from before any
    // group message.
    EXPECT_EQ(text("群名称"), QStringLiteral("这是群名称"));
}

TEST_F(MessagesTest, MessagesKeepTheirOrder)
{
    const QString face = QStringLiteral("http://127.0.0.1:9/face.png");
    // All sixty are pushed at once, before any is handled.
    expectRows(60, [&] {
        for (int i = 0; i < 60; ++i)
            server.push(cmd::kReceivedText, {face, QStringLiteral("小红"), QString::number(i)});
    });
    const int first = chat->ItemCount() - 60;
    // Rows must appear in exactly the order sent.
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(chat->GetItemText(first + i), QString::number(i));
}

TEST_F(MessagesTest, SkipButtonSendsTheNickname)
{
    server.pushText(cmd::kSkipButtonShown, QStringLiteral("真"));
    settle();
    // Pressing skip hides an open emoticon panel before the request is sent.
    c->window()->chatPage()->emoticonPanel->show();
    c->find<QPushButton>(QStringLiteral("切歌"))->click();
    EXPECT_FALSE(c->window()->chatPage()->emoticonPanel->isVisible());
    ASSERT_TRUE(waitFor([&] { return server.received(cmd::kClientSkip).size() == 1; }));
    // The skip request carries this client's nickname.
    EXPECT_EQ(server.received(cmd::kClientSkip)[0].text, QStringLiteral("小明"));
}

TEST_F(MessagesTest, ConnectionLossAndReconnect)
{
    // The room state is filled first, so the test can see what the loss clears and what it keeps.
    server.pushText(cmd::kOnlineUsers, QStringLiteral("在线用户（小明|）"));
    server.pushText(cmd::kQueuedSongs, QStringLiteral("歌A-小明|"));
    server.push(cmd::kFirstFetch, {QStringLiteral("小红"), QStringLiteral("晴天 - 周杰伦"), QStringLiteral("1")});
    settle();
    const int before = chat->ItemCount();
    // Dropping the connection from the server side triggers the client's loss handling.
    server.channel().Disconnect(server.handle());
    ASSERT_TRUE(waitFor([&] { return text("连接服务端") == QStringLiteral("重新连接"); }));
    EXPECT_TRUE(enabled("连接服务端"));
    EXPECT_EQ(text("透明标签5"), QStringLiteral("已断开连接！"));
    EXPECT_EQ(text("透明标签2"), QStringLiteral("欢迎使用本软件！"));
    // The loss opens the settings drawer again.
    EXPECT_EQ(c->window()->chatPage()->settingsSlider->x(), SlideDrawer::kOpenX);
    for (const char* name : {"音乐列表框", "歌单列表框", "搜索框", "加载更多"})
        EXPECT_FALSE(enabled(name)) << name;
    // The song queue is emptied.
    EXPECT_EQ(c->find<QListWidget>(QStringLiteral("超级列表框1"))->count(), 0);
    // The loss adds exactly one chat row.
    EXPECT_EQ(chat->ItemCount(), before + 1);
    EXPECT_EQ(lastItem().text, QStringLiteral("聊天室已断开"));
    // Kept: the online users; gone: what was playing, which the room's
    // snapshot brings back on the rejoin.
    EXPECT_EQ(c->find<QTreeWidget>(QStringLiteral("树型框1"))->topLevelItemCount(), 1);
    EXPECT_EQ(text("歌曲名称显示"), QStringLiteral("当前暂无播放歌曲"));
    // Nothing can be sent, and the header says why instead of a box.
    EXPECT_FALSE(enabled("切歌"));
    EXPECT_FALSE(enabled("发送信息"));
    EXPECT_EQ(text("连接状态"), QStringLiteral("正在重新连接…"));
    // A loss shows no message box.
    EXPECT_TRUE(c->prompts->shown.empty());

    // The button connects again (and joins again); songs can be requested
    // from the search list and from a playlist again, as after start-up.
    c->find<QPushButton>(QStringLiteral("连接服务端"))->click();
    // Clicking connect changes the status label before any answer arrives.
    EXPECT_EQ(text("透明标签5"), QStringLiteral("连接中..."));
    // Reconnecting sends a second join.
    ASSERT_TRUE(waitFor([&] { return server.received(cmd::kUserJoin).size() == 2; }));
    EXPECT_EQ(text("连接服务端"), QStringLiteral("已连接"));
    EXPECT_TRUE(enabled("音乐列表框"));
    EXPECT_TRUE(enabled("歌单列表框"));
}

// The kick is told in a box that closes itself (no question), the settings
// are saved, the client ends, and it does not come back.
TEST_F(MessagesTest, UnloadTellsTheUserSavesAndEnds)
{
    server.pushEmpty(cmd::kUnload);
    // `endNowCalls` counts how often the client asked to end at once.
    ASSERT_TRUE(waitFor([&] { return c->endNowCalls == 1; }));
    ASSERT_EQ(c->prompts->shown.size(), 1u) << "no question asked";
    EXPECT_EQ(c->prompts->shown[0].text, QStringLiteral("你已被管理员移出聊天室"));
    // Both settings files are written before ending, and the saved values match what the client
    // started with.
    EXPECT_TRUE(QFile::exists(c->ePath()));
    const IniFile pz = IniFile::load(QFile::encodeName(c->pzPath()).toStdString());
    EXPECT_EQ(pz.text("Wind", "用户名"), "小明");
    EXPECT_EQ(pz.text("Wind", "端口"), std::to_string(server.port()));
    EXPECT_EQ(pz.text("Wind", "是否打开启动"), "真");
    // After the kick the client is not reconnecting, unlike after an ordinary loss.
    EXPECT_FALSE(c->app->connection()->isReconnecting());
    EXPECT_EQ(text("连接状态"), QStringLiteral("你已被管理员移出聊天室"));
    // The client closed its end itself; no second join follows within the
    // first waits of a reconnection.
    EXPECT_FALSE(waitFor([&] { return server.received(cmd::kUserJoin).size() > 1; }, std::chrono::milliseconds(2500)));
}

TEST(ClientConnection, AFailedConnectionSaysSoAndOpensTheDrawer)
{
    quint16 port;
    {
        // Port 0 lets the system pick a free port. Closing the probe at the end of the block
        // leaves that port with no listener.
        QTcpServer probe; // a port nobody listens on
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    TestClient c(pzFor(port));
    ASSERT_TRUE(c.app->StartClient());
    c.window()->show();
    // A refused connection shows an error box with a title, a text and an error icon.
    ASSERT_TRUE(waitFor([&] { return !c.prompts->shown.empty(); }));
    EXPECT_EQ(c.prompts->shown[0].title, QStringLiteral("连接失败！"));
    EXPECT_EQ(c.prompts->shown[0].text, QStringLiteral("连接失败，请检查IP配置"));
    EXPECT_EQ(c.prompts->shown[0].icon, Prompts::Icon::Error);
    EXPECT_EQ(c.find<QLabel>(QStringLiteral("透明标签5"))->text(), QStringLiteral("连接失败，请检查IP配置"));
    QPushButton* button = c.find<QPushButton>(QStringLiteral("连接服务端"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("连接服务端"));
    EXPECT_EQ(c.app->chat()->GetItemText(c.app->chat()->ItemCount() - 1), QStringLiteral("聊天室启动失败"));
    // The drawer opens so the server settings can be corrected.
    EXPECT_EQ(c.window()->chatPage()->settingsSlider->x(), SlideDrawer::kOpenX);
    EXPECT_FALSE(c.find<QWidget>(QStringLiteral("音乐列表框"))->isEnabled());
    EXPECT_FALSE(c.app->connection()->isReconnecting()) << "only a loss is retried by itself";
    EXPECT_EQ(c.find<QLabel>(QStringLiteral("连接状态"))->text(), QStringLiteral("未连接服务端"));
}

// A server that answered the join and then went away is tried again after
// a second; one that drops the connection before answering the join (it
// refuses this user) is not hammered: the next try waits the longest.
TEST(ClientConnection, ALossIsRetriedSoonARefusedJoinOnlyAtTheLongestWait)
{
    // Each case uses its own server and client, so the retry delay of one cannot affect the other.
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "joined, then lost" : "dropped before the join was answered");
        TestServer server;
        TestClient c(pzFor(server.port()));
        ASSERT_TRUE(c.app->StartClient());
        ASSERT_TRUE(waitFor([&] { return !server.received(cmd::kUserJoin).empty(); }));
        if (answered) {
            // The online-users reply is what counts as answering the join. Waiting for the tree
            // makes sure it was handled before the drop.
            server.pushText(cmd::kOnlineUsers, QStringLiteral("在线用户（小明|）"));
            QTreeWidget* users = c.find<QTreeWidget>(QStringLiteral("树型框1"));
            ASSERT_TRUE(waitFor([&] { return users->topLevelItemCount() == 1; }));
        }
        server.channel().Disconnect(server.handle());
        ConnectionController* link = c.app->connection();
        ASSERT_TRUE(waitFor([&] { return link->isReconnecting(); }));
        // `nextAttemptInMs` is the delay before the next connection try.
        const int wait = link->nextAttemptInMs();
        if (answered)
            EXPECT_TRUE(wait >= 0 && wait < 2000) << wait; // 1 s, and a coarse timer's slack
        else
            EXPECT_GT(wait, 25000);
    }
}

// The window closed by the system while a connection attempt still waits
// for an answer: the program ends now, not when the attempt gives up
// (until then its lock would refuse a restart).
TEST(ClientConnection, EndingDuringAnUnansweredAttemptDoesNotWaitForIt)
{
    // A listener whose queue is full: further attempts get no answer at all.
    const int full = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binds to loopback on a port the system chooses, then reads that port back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&addr), len), 0);
    // With a backlog of 0, the one socket queued below takes the only place, so later attempts
    // stay unanswered.
    ASSERT_EQ(::listen(full, 0), 0);
    ASSERT_EQ(::getsockname(full, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const quint16 port = ntohs(addr.sin_port);
    QTcpSocket queued;
    queued.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(queued.waitForConnected(5000));
    // A 60 s connect timeout keeps the client's attempt pending well past the 20 s limit checked
    // below.
    ChannelOptions patient;
    patient.connectTimeout = std::chrono::seconds(60);
    auto c = std::make_unique<TestClient>(pzFor(port), patient);
    ASSERT_TRUE(c->app->StartClient());
    // Confirms the attempt is still waiting when the window is closed.
    ASSERT_TRUE(c->app->connection()->connection()->isConnecting());
    c->window()->close();
    // Closing the window asks the program to quit exactly once.
    EXPECT_EQ(c->quitCalls, 1);
    QElapsedTimer ending;
    ending.start();
    // Destroying the client must return without waiting for the pending attempt to time out.
    c.reset();
    EXPECT_LT(ending.elapsed(), 20000) << "waited for the unanswered attempt";
    ::close(full);
}

TEST(ClientConnection, AConnectionLostBeforeItsResultIsReportedEndsLost)
{
    // A server that hangs up on everyone at once.
    ServerChannel hangUp;
    // Each client is disconnected the moment it connects.
    ASSERT_TRUE(hangUp.Listen(0, [&](const ChannelEvent& ev) {
        if (ev.kind == ChannelEventKind::Connected)
            hangUp.Disconnect(ev.handle);
    }));
    TestClient c(pzFor(hangUp.localPort()));
    ServerConnection* connection = c.app->connection()->connection();
    // The address lookup is still running when the loss arrives.
    std::atomic<bool> lossSeen{false};
    // Records the loss signal. The flag is atomic because the lookup below reads it while it
    // waits.
    QObject::connect(connection, &ServerConnection::connectionLost, [&] { lossSeen = true; });
    // The address lookup is held back until the channel has dropped and the loss has been seen, or
    // one second has passed. This makes the connection's result reach the controller only after
    // the loss.
    connection->setLocalAddressLookup([&](const ClientChannel& channel) {
        waitFor([&] { return !channel.connected(); });
        waitFor([&] { return lossSeen.load(); }, std::chrono::seconds(1));
        return LocalAddress(channel);
    });
    bool attemptEnded = false;
    QObject::connect(c.app->connection(), &ConnectionController::attemptEnded, [&] { attemptEnded = true; });
    ASSERT_TRUE(c.app->StartClient());
    c.window()->show();
    QPushButton* button = c.find<QPushButton>(QStringLiteral("连接服务端"));
    // Waits for both the loss and the end of the attempt.
    ASSERT_TRUE(waitFor([&] { return lossSeen.load() && attemptEnded; }));
    QTest::qWait(20); // anything queued behind them
    // Even though the result came later, the client ends in the lost state: the button offers to
    // reconnect and the status says disconnected.
    EXPECT_EQ(button->text(), QStringLiteral("重新连接"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(c.find<QLabel>(QStringLiteral("透明标签5"))->text(), QStringLiteral("已断开连接！"));
    // In that order: connected first, then lost.
    QStringList lines;
    for (int i = 0; i < c.app->chat()->ItemCount(); ++i)
        lines << c.app->chat()->GetItemText(i);
    // The last two rows must show success first and then the loss.
    EXPECT_EQ(lines.mid(lines.size() - 2),
              (QStringList{QStringLiteral("聊天室连接成功"), QStringLiteral("聊天室已断开")}));
}
