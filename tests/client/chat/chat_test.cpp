// Speaking in the room: two real clients and a recording protocol client in
// the real server's room. What one client sends is read by the server and
// relayed; the recorder checks the exact fields, the second client shows it.
// The voice request and its rest are checked against our own server end.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "avatar_controller.h"
#include "builtin_emoticons.h"
#include "catalog_service.h"
#include "chat_controller.h"
#include "chat_page.h"
#include "chat_view.h"
#include "client_fixture.h"
#include "connection_controller.h"
#include "gui_watchdog.h"
#include "http.h"
#include "personal_page.h"
#include "picture_rules.h"
#include "room_server.h"
#include "server_connection.h"
#include "test_client.h"
#include "test_server.h"
#include "voice_cooldown.h"

using namespace lirune;
using namespace lirune::client;
using lirune::client::test::pngOf;
using lirune::client::test::RoomServer;
using lirune::client::test::TestServer;
using lirune::client::test::windIni;
using lirune::client::test::writeBytes;
using lirune::test::waitFor;
using Client = lirune::client::test::TestClient;
using Recorder = lirune::test::TestClient;

namespace {

QString avatarOf(const QString& nickname)
{
    return QStringLiteral("http://127.0.0.1:9/%1.png").arg(nickname);
}

QByteArray pzFor(quint16 port, const QString& nickname)
{
    return windIni({{QStringLiteral("IP"), QStringLiteral("127.0.0.1")},
                    {QStringLiteral("端口"), QString::number(port)},
                    {QStringLiteral("用户名"), nickname},
                    {QStringLiteral("头像"), avatarOf(nickname)},
                    {QStringLiteral("是否打开启动"), QStringLiteral("真")}});
}

ChatController* composerOf(Client& c)
{
    return c.app->findChild<ChatController*>();
}

// Sends a picture file the way the dialog does; true when it went out.
bool sendFile(Client& c, const QString& path)
{
    std::optional<bool> sent;
    auto conn = QObject::connect(composerOf(c), &ChatController::pictureEnded, [&](bool ok) { sent = ok; });
    composerOf(c)->sendPictureFile(path);
    EXPECT_TRUE(waitFor([&] { return sent.has_value(); }));
    QObject::disconnect(conn);
    return sent.value_or(false);
}

std::vector<std::string> utf8(std::initializer_list<QString> fields)
{
    std::vector<std::string> out;
    for (const QString& f : fields)
        out.push_back(f.toStdString());
    return out;
}

struct ChatRoom : ::testing::Test {
    RoomServer room;
    Recorder recorder;
    std::vector<std::unique_ptr<Client>> clients;
    std::unique_ptr<catalog::CatalogService> catalogue;
    QTemporaryDir files;

    void SetUp() override
    {
        ASSERT_TRUE(room.start()) << room.log().toStdString();
        ASSERT_TRUE(recorder.connect(room.port()));
        ASSERT_TRUE(recorder.join("记录员"));
    }
    Client& join(const QString& nickname, const std::function<void(ClientOptions&)>& tweak = {})
    {
        clients.push_back(
            std::make_unique<Client>(pzFor(room.port(), nickname), ChannelOptions{}, QString(), QString(), tweak));
        Client& c = *clients.back();
        EXPECT_TRUE(c.app->StartClient());
        c.window()->show();
        const QString everyone = QStringLiteral("在线用户（%1）").arg(clients.size() + 1);
        EXPECT_TRUE(waitFor([&] {
            auto* tree = c.find<QTreeWidget>(QStringLiteral("树型框1"));
            return tree->topLevelItemCount() && tree->topLevelItem(0)->text(0) == everyone;
        }));
        return c;
    }
    // The relays of `command` the recorder has seen, waiting for `count`.
    std::vector<std::vector<std::string>> relays(const char* command, size_t count)
    {
        EXPECT_TRUE(waitFor([&] { return recorder.count(command) >= count; })) << command;
        std::vector<std::vector<std::string>> out;
        for (const auto& r : recorder.of(command))
            out.push_back(r.fields());
        return out;
    }
    // The real catalogue over `music`; its address, empty when it did not start.
    QString startCatalogue(const QString& music)
    {
        catalogue = std::make_unique<catalog::CatalogService>();
        catalog::CatalogConfig config;
        config.musicDir = music.toStdString();
        config.port = 0;
        config.bindAddress = "127.0.0.1";
        config.dbPath = files.filePath(QStringLiteral("index.sqlite")).toStdString();
        if (!catalogue->start(config))
            return {};
        return QStringLiteral("http://127.0.0.1:%1").arg(catalogue->port());
    }
    static ChatItem lastItem(Client& c) { return c.app->chat()->GetItem(c.app->chat()->ItemCount() - 1); }
    static bool lastIs(Client& c, const QString& nickname, ChatItemKind kind)
    {
        const ChatItem it = lastItem(c);
        return it.nickname == nickname && it.kind == kind;
    }
};

} // namespace

TEST_F(ChatRoom, TextAnonymousTextAndEmoticonsArriveWithTheirFields)
{
    Client& a = join(QStringLiteral("阿明"));
    Client& b = join(QStringLiteral("小红"));
    QPlainTextEdit* input = a.find<QPlainTextEdit>(QStringLiteral("超级编辑框2"));
    input->setFocus();

    // Enter on an empty box sends nothing and keeps the focus there.
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(a.window()->focusWidget(), input);
    // Shift+Enter breaks the line; Enter sends.
    input->insertPlainText(QStringLiteral("晚上好"));
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    input->insertPlainText(QStringLiteral("大家好"));
    QTest::keyClick(input, Qt::Key_Return);
    auto texts = relays("收到信息", 1);
    EXPECT_EQ(texts[0],
              utf8({avatarOf(QStringLiteral("阿明")), QStringLiteral("阿明"), QStringLiteral("晚上好\n大家好")}))
        << "the empty Enter sent nothing";
    EXPECT_TRUE(input->toPlainText().isEmpty());
    ASSERT_TRUE(waitFor([&] { return lastIs(b, QStringLiteral("阿明"), ChatItemKind::Text); }));
    EXPECT_EQ(lastItem(b).text, QStringLiteral("晚上好\n大家好"));
    EXPECT_FALSE(lastItem(b).ownSide);
    EXPECT_EQ(lastItem(b).avatar, ChatImage::fromUrl(avatarOf(QStringLiteral("阿明"))));
    ASSERT_TRUE(waitFor([&] { return lastIs(a, QStringLiteral("阿明"), ChatItemKind::Text); }));
    EXPECT_TRUE(lastItem(a).ownSide) << "the sender sees it through the relay";

    // F1 speaks anonymously, even an empty box.
    input->insertPlainText(QStringLiteral("猜猜我是谁"));
    QTest::keyClick(input, Qt::Key_F1);
    QTest::keyClick(input, Qt::Key_F1);
    texts = relays("收到信息", 3);
    // By default the catalogue's default avatar.
    const QString anonymous = QString::fromStdString(a.catalogue->base()) + QStringLiteral("/avatar/default.png");
    EXPECT_EQ(texts[1], utf8({anonymous, QStringLiteral("神秘人"), QStringLiteral("猜猜我是谁")}));
    // The empty text is the empty field after the last separator, which
    // readers do not count.
    EXPECT_EQ(texts[2], utf8({anonymous, QStringLiteral("神秘人")}));
    EXPECT_EQ(
        recorder.of("收到信息")[2].payload.substr(recorder.of("收到信息")[2].payload.size() - FieldSeparator.size()),
        FieldSeparator);
    ASSERT_TRUE(waitFor([&] { return lastIs(a, QStringLiteral("神秘人"), ChatItemKind::Text); }));
    EXPECT_FALSE(lastItem(a).ownSide);

    // Emoticons 9 and 28: the number travels, each client shows its own picture.
    QWidget* panel = a.window()->chatPage()->emoticonPanel;
    for (int n : {9, 28}) {
        a.find<QToolButton>(QStringLiteral("表情按钮"))->click();
        ASSERT_TRUE(panel->isVisible());
        a.find<QToolButton>(QStringLiteral("表情按钮%1").arg(n))->click();
        EXPECT_FALSE(panel->isVisible()) << "a sent emoticon closes the panel";
    }
    EXPECT_EQ(relays("收到表情9", 1)[0], utf8({avatarOf(QStringLiteral("阿明")), QStringLiteral("阿明")}));
    EXPECT_EQ(relays("收到表情28", 1)[0], utf8({avatarOf(QStringLiteral("阿明")), QStringLiteral("阿明")}));
    EXPECT_TRUE(waitFor([&] {
        return lastIs(b, QStringLiteral("阿明"), ChatItemKind::Picture) &&
               lastItem(b).picture.pixels() == BuiltinEmoticon(28);
    }));
    EXPECT_FALSE(a.find<QToolButton>(QStringLiteral("表情按钮28"))->icon().isNull()) << "the buttons show the pictures";

    // Without a connection a send fails with a message and keeps the text.
    a.app->connection()->connection()->close();
    input->insertPlainText(QStringLiteral("还在吗"));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_FALSE(a.prompts->shown.empty());
    EXPECT_EQ(a.prompts->shown.back().title, QStringLiteral("错误！"));
    EXPECT_EQ(a.prompts->shown.back().text, QStringLiteral("发送失败！"));
    EXPECT_EQ(a.prompts->shown.back().icon, Prompts::Icon::Error);
    EXPECT_EQ(input->toPlainText(), QStringLiteral("还在吗"));
}

TEST_F(ChatRoom, PicturesFromAFileTheClipboardOrADropTravelInTheMessage)
{
    Client& a = join(QStringLiteral("阿明"));
    Client& b = join(QStringLiteral("小红"));
    const QString small = files.filePath(QStringLiteral("小图.png"));
    const QByteArray smallBytes = pngOf(120, 80, Qt::magenta);
    ASSERT_TRUE(writeBytes(small, smallBytes));
    const QString text = files.filePath(QStringLiteral("说明.txt"));
    ASSERT_TRUE(writeBytes(text, QByteArray("这不是图片").repeated(20)));

    // The picture button: the dialog's file is sent as Base64.
    QString chosen = small;
    composerOf(a)->setFilePicker([&] { return chosen; });
    a.find<QToolButton>(QStringLiteral("图片按钮"))->click();
    auto pictures = relays("收到图片", 1);
    EXPECT_EQ(pictures[0], utf8({avatarOf(QStringLiteral("阿明")), QStringLiteral("阿明"),
                                 QString::fromLatin1(smallBytes.toBase64())}));
    ASSERT_TRUE(waitFor([&] { return lastIs(b, QStringLiteral("阿明"), ChatItemKind::Picture); }));
    EXPECT_EQ(lastItem(b).picture.bytes(), smallBytes);

    // A file that is no picture is refused; a cancelled dialog does nothing.
    chosen = text;
    a.find<QToolButton>(QStringLiteral("图片按钮"))->click();
    ASSERT_TRUE(waitFor([&] { return !a.prompts->shown.empty(); }));
    EXPECT_EQ(a.prompts->shown.back().text, NotAPictureMessage());
    chosen.clear();
    a.find<QToolButton>(QStringLiteral("图片按钮"))->click();

    // Ctrl+V with a picture on the clipboard.
    QImage pasted(200, 150, QImage::Format_RGB32);
    pasted.fill(QColor(0x22, 0x88, 0xCC));
    QApplication::clipboard()->setImage(pasted);
    QPlainTextEdit* input = a.find<QPlainTextEdit>(QStringLiteral("超级编辑框2"));
    input->setFocus();
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    pictures = relays("收到图片", 2);
    EXPECT_EQ(QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(pictures[1][2]))).size(),
              pasted.size());
    EXPECT_TRUE(input->toPlainText().isEmpty()) << "the picture is not pasted as text";

    // A picture file dropped on the chat page.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(small)});
    QWidget* target = a.app->chat()->viewport();
    const QPoint at(50, 50);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    pictures = relays("收到图片", 3);
    EXPECT_EQ(pictures[2][2], QString::fromLatin1(smallBytes.toBase64()).toStdString());
    EXPECT_EQ(recorder.count("收到图片"), 3u) << "the refused and the cancelled sent nothing";
}

TEST_F(ChatRoom, ASearchedPictureEmoticonIsSentByItsAddress)
{
    // The local catalogue with three happy pictures and a sad one.
    const QString music = files.filePath(QStringLiteral("music"));
    QDir().mkpath(music + QStringLiteral("/emoticons"));
    for (const char* name : {"开心1", "开心2", "开心3", "难过"})
        ASSERT_TRUE(writeBytes(music + QStringLiteral("/emoticons/%1.png").arg(QString::fromUtf8(name)),
                               pngOf(60, 60, Qt::yellow)));
    const QString base = startCatalogue(music);
    ASSERT_FALSE(base.isEmpty()) << catalogue->lastError();

    Client& a = join(QStringLiteral("阿明"), [&](ClientOptions& o) { o.emoticonSearchUrl = base + "/emoticon"; });
    Client& b = join(QStringLiteral("小红"));
    ChatPage* page = a.window()->chatPage();
    page->emoticonButton->click();
    a.find<QPushButton>(QStringLiteral("超级按钮2"))->click();
    EXPECT_EQ(page->emoticonTabs->currentIndex(), 1);

    auto search = [&](const QString& keyword) {
        bool ended = false;
        auto conn = QObject::connect(composerOf(a), &ChatController::searchEnded, [&] { ended = true; });
        page->emoticonSearch->setText(keyword);
        QTest::keyClick(page->emoticonSearch, Qt::Key_Return);
        EXPECT_TRUE(waitFor([&] { return ended; }));
        QObject::disconnect(conn);
    };
    search(QStringLiteral("开心"));
    const QString url = composerOf(a)->searchedPictureUrl();
    EXPECT_TRUE(url.startsWith(base + QStringLiteral("/emoticon/file/"))) << url.toStdString();
    EXPECT_TRUE(page->emoticonSend->isEnabled());
    EXPECT_FALSE(page->emoticonPreview->pixmap().isNull());

    page->emoticonSend->click();
    EXPECT_FALSE(page->emoticonPanel->isVisible());
    EXPECT_EQ(relays("收到图片表情", 1)[0], utf8({avatarOf(QStringLiteral("阿明")), QStringLiteral("阿明"), url}));
    ASSERT_TRUE(waitFor([&] { return lastIs(b, QStringLiteral("阿明"), ChatItemKind::Picture); }));
    EXPECT_EQ(lastItem(b).picture, ChatImage::fromUrl(url));

    // Nothing found: no preview, nothing to send.
    search(QStringLiteral("不存在的词"));
    EXPECT_TRUE(composerOf(a)->searchedPictureUrl().isEmpty());
    EXPECT_FALSE(page->emoticonSend->isEnabled());
    EXPECT_TRUE(page->emoticonPreview->pixmap().isNull());
}

namespace {

// A 48-megapixel photo, made once: 8000 x 6000 with fine detail, so that
// it does not shrink to nothing when compressed.
QString bigPhoto()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        QImage img(8000, 6000, QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                line[x] = qRgb(x * 255 / img.width(), y * 255 / img.height(), (x ^ y) & 0xFF);
        }
        const QString p = dir.filePath(QStringLiteral("四千八百万像素.jpg"));
        return img.save(p, "JPEG", 90) ? p : QString();
    }();
    return path;
}

} // namespace

// Photos of any pixel count are taken, scaled down and fitted to 100 KB off
// the window's thread: a 48 MP JPEG (past Qt's allocation limit when read
// whole) goes to the room as a chat picture and becomes the avatar, and the
// window's thread never stops for long while either happens.
TEST_F(ChatRoom, AFortyEightMegapixelPhotoIsSentAndBecomesTheAvatarWithoutFreezingTheWindow)
{
    const QString photo = bigPhoto();
    ASSERT_FALSE(photo.isEmpty());
    ASSERT_EQ(QImageReader(photo).size(), QSize(8000, 6000));
    ASSERT_GT(QFileInfo(photo).size(), kMaxChatPictureBytes);
    QDir().mkpath(files.filePath(QStringLiteral("music")));
    const QString base = startCatalogue(files.filePath(QStringLiteral("music")));
    ASSERT_FALSE(base.isEmpty()) << catalogue->lastError();
    Client& a = join(QStringLiteral("阿明"), [&](ClientOptions& o) { o.catalogueUrl = base; });
    Client& b = join(QStringLiteral("小红"));
    // The avatar is fetched back from the catalogue, as the others fetch it.
    a.app->setImageFetcher([](const QString& url) {
        const Bytes bytes = HttpGetBytes(url.toStdString());
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    });
    AvatarController* avatar = a.app->findChild<AvatarController*>();
    avatar->open();
    std::optional<bool> avatarTaken;
    QObject::connect(avatar, &AvatarController::changeEnded, [&](bool ok) { avatarTaken = ok; });

    lirune::client::test::GuiWatchdog watchdog;
    watchdog.start();
    composerOf(a)->setFilePicker([&] { return photo; });
    a.find<QToolButton>(QStringLiteral("图片按钮"))->click();
    avatar->setFilePicker([&] { return photo; });
    avatar->window()->localImage->click();
    const auto pictures = relays("收到图片", 1);
    ASSERT_TRUE(waitFor([&] { return lastIs(b, QStringLiteral("阿明"), ChatItemKind::Picture); }));
    ASSERT_TRUE(waitFor([&] { return avatarTaken.has_value(); }, std::chrono::seconds(30)));
    watchdog.stop();

    EXPECT_TRUE(a.prompts->shown.empty()) << a.prompts->shown.front().text.toStdString();
    ASSERT_TRUE(*avatarTaken);
    // Decoding the photo alone takes several times this on one core, so the
    // bound still catches it on the window's thread with room for a busy machine.
    EXPECT_LT(watchdog.longestGapMs(), 250) << "the window's thread stood still";

    // The chat picture: within 100 KB, scaled, its shape kept.
    const QByteArray sent = QByteArray::fromBase64(QByteArray::fromStdString(pictures[0][2]));
    EXPECT_LE(sent.size(), kMaxChatPictureBytes);
    const QImage shown = QImage::fromData(sent);
    ASSERT_FALSE(shown.isNull());
    EXPECT_LE(std::max(shown.width(), shown.height()), 1280);
    EXPECT_GE(shown.width(), 200);
    EXPECT_NEAR(double(shown.width()) / shown.height(), 8000.0 / 6000.0, 0.02);
    EXPECT_EQ(lastItem(b).picture.bytes(), sent);

    // The avatar: the catalogue keeps a 128 px square within 100 KB.
    const QString address = a.window()->avatarUrlHolder()->text();
    EXPECT_TRUE(address.startsWith(base + QStringLiteral("/avatar/"))) << address.toStdString();
    const Bytes served = HttpGetBytes(address.toStdString());
    EXPECT_LE(qsizetype(served.size()), kMaxChatPictureBytes);
    EXPECT_EQ(QImage::fromData(QByteArray(served.data(), qsizetype(served.size()))).size(), QSize(128, 128));
}

TEST(VoiceRequest, CarriesItsDialectAndRestsSixtySeconds)
{
    TestServer server;
    Client c(pzFor(server.port(), QStringLiteral("小猪猪")));
    ASSERT_TRUE(c.app->StartClient());
    c.window()->show();
    ASSERT_TRUE(waitFor([&] { return !server.received(cmd::kUserJoin).empty(); }));
    PersonalPage* personal = c.window()->personalPage();
    ASSERT_TRUE(personal->voiceSend->isEnabled()) << "enabled by the connection";
    composerOf(c)->cooldown()->setSecondMs(20); // the minute runs fast

    // The boxes empty themselves when they get the focus.
    c.window()->tabs()->setCurrentIndex(2);
    personal->addressee->setFocus();
    EXPECT_TRUE(personal->addressee->text().isEmpty());
    personal->addressee->insert(QStringLiteral("可爱的小哥哥"));
    personal->words->setFocus();
    EXPECT_TRUE(personal->words->text().isEmpty());
    personal->words->insert(QStringLiteral("今天你真帅！"));
    // The last voice: 粤语[女].
    personal->dialect->setFocus();
    QTest::keyClick(personal->dialect, Qt::Key_End);
    EXPECT_EQ(composerOf(c)->DialectCode(), QStringLiteral("10003"));

    personal->voiceSend->click();
    ASSERT_TRUE(waitFor([&] { return server.received(cmd::kVoiceBroadcast).size() == 1; }));
    const auto sent = server.received(cmd::kVoiceBroadcast)[0];
    EXPECT_EQ(sent.fields, (std::vector<QString>{QStringLiteral("小猪猪想对可爱的小哥哥说，今天你真帅！"),
                                                 QStringLiteral("10003")}));

    // Resting: disabled, counting down from 59; a second request is refused.
    EXPECT_FALSE(personal->voiceSend->isEnabled());
    ASSERT_TRUE(waitFor([&] { return personal->voiceSend->text() == QStringLiteral("59秒后可再次发送"); }));
    personal->voiceSend->click();
    ASSERT_TRUE(waitFor([&] { return personal->voiceSend->text() == QStringLiteral("30秒后可再次发送"); }));
    EXPECT_FALSE(personal->voiceSend->isEnabled());
    // After the minute it is ready again, and the next request goes.
    ASSERT_TRUE(waitFor([&] { return personal->voiceSend->isEnabled(); }));
    EXPECT_EQ(server.received(cmd::kVoiceBroadcast).size(), 1u);
    ASSERT_TRUE(waitFor([&] { return !composerOf(c)->cooldown()->isCooling(); }));
    EXPECT_EQ(personal->voiceSend->text(), QStringLiteral("发送语音播报"));
    personal->voiceSend->click();
    ASSERT_TRUE(waitFor([&] { return server.received(cmd::kVoiceBroadcast).size() == 2; }));
}

// The two voice boxes empty themselves when the user enters them; the
// window coming back to the front is not that, and keeps what was typed.
TEST(VoiceRequest, TheBoxesKeepTheirTextWhenTheWindowComesBack)
{
    Client c;
    ASSERT_TRUE(c.app->StartClient());
    c.window()->tabs()->setCurrentIndex(2);
    c.window()->show();
    QApplication::setActiveWindow(c.window());
    QLineEdit* words = c.window()->personalPage()->words;
    words->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitFor([&] { return words->hasFocus(); }));
    EXPECT_TRUE(words->text().isEmpty());
    words->insert(QStringLiteral("生日快乐"));

    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(waitFor([&] { return !words->hasFocus(); }));
    QApplication::setActiveWindow(c.window());
    ASSERT_TRUE(waitFor([&] { return words->hasFocus(); }));
    EXPECT_EQ(words->text(), QStringLiteral("生日快乐"));

    // Clicking into it again is entering it.
    c.window()->personalPage()->addressee->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(words, Qt::LeftButton);
    ASSERT_TRUE(words->hasFocus());
    EXPECT_TRUE(words->text().isEmpty());
}

// A picture file too large even to be read says so, instead of claiming it
// is no picture.
TEST(ChatPicture, AFileTooLargeToReadIsCalledTooLarge)
{
    Client c;
    ASSERT_TRUE(c.app->StartClient());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.jpg"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex("FFD8FFE0"));
        ASSERT_TRUE(f.resize(65 * 1024 * 1024));
    }
    EXPECT_FALSE(sendFile(c, path));
    ASSERT_EQ(c.prompts->shown.size(), 1u);
    EXPECT_EQ(c.prompts->shown[0].title, QStringLiteral("错误！"));
    EXPECT_EQ(c.prompts->shown[0].text, QStringLiteral("图片尺寸不可以超过100kb"));

    // A file that cannot be read at all is no picture to send.
    c.prompts->shown.clear();
    EXPECT_FALSE(sendFile(c, dir.filePath(QStringLiteral("missing.png"))));
    ASSERT_EQ(c.prompts->shown.size(), 1u);
    EXPECT_EQ(c.prompts->shown[0].text, NotAPictureMessage());
}
