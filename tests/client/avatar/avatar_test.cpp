// Avatar change: the window "个人头像修改", ChangeAvatar taking only
// addresses that give a picture, the next chat message carrying the new
// address, the default avatar following the server, and a picture of this
// machine uploaded to the real catalogue and fetched back.
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "avatar_controller.h"
#include "catalog_service.h"
#include "chat_page.h"
#include "client_fixture.h"
#include "http.h"
#include "ini_file.h"
#include "settings_drawer.h"
#include "test_server.h"

using namespace lirune;
using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::waitFor;

namespace {

// Nothing is fetched from these addresses; SetUp stores picture bytes for them in the client's
// pictures map.
const QString kFirst = QStringLiteral("http://127.0.0.1:9/first.png");
const QString kSecond = QStringLiteral("http://127.0.0.1:9/second.jpg");

// Builds the Wind ini text for a client that connects to the given port; the 头像 key is written
// only for a non-null avatar, so a null QString leaves the key out entirely instead of writing an
// empty value.
QByteArray pzFor(quint16 port, const QString& avatar = {})
{
    std::vector<std::pair<QString, QString>> keys = {{QStringLiteral("IP"), QStringLiteral("127.0.0.1")},
                                                     {QStringLiteral("端口"), QString::number(port)},
                                                     {QStringLiteral("用户名"), QStringLiteral("阿明")},
                                                     {QStringLiteral("是否打开启动"), QStringLiteral("真")}};
    // isNull, not isEmpty: an empty but non-null avatar would still add the key.
    if (!avatar.isNull())
        keys.push_back({QStringLiteral("头像"), avatar});
    return windIni(keys);
}

// Finds the controller among the app's children; the tests rely on there being one.
AvatarController* avatarOf(TestClient& c)
{
    return c.app->findChild<AvatarController*>();
}

QString holder(TestClient& c)
{
    return c.window()->avatarUrlHolder()->text();
}

// Reads the 头像 value from the Wind section of the ini file on disk, which is what survives after
// the client exits.
QString storedAvatar(TestClient& c)
{
    // encodeName turns the path into the local file-name encoding before it is passed as a
    // std::string.
    const IniFile ini = IniFile::load(QFile::encodeName(c.pzPath()).toStdString());
    return QString::fromStdString(ini.text("Wind", "头像"));
}

// Types an address into the window and presses 修改头像; true when taken.
bool change(TestClient& c, const QString& address)
{
    AvatarController* avatar = avatarOf(c);
    std::optional<bool> taken;
    // The handler is connected before the click so that a changeEnded emitted during click() is
    // not missed.
    auto conn = QObject::connect(avatar, &AvatarController::changeEnded, [&](bool ok) { taken = ok; });
    avatar->window()->address->setText(address);
    avatar->window()->change->click();
    // If the signal never comes, taken stays empty and the function returns false.
    EXPECT_TRUE(waitFor([&] { return taken.has_value(); }));
    // Disconnecting matters because the handler captures this call's local taken; a later change
    // would otherwise write to a dead variable.
    QObject::disconnect(conn);
    return taken.value_or(false);
}

struct AvatarTest : ::testing::Test {
    TestServer server;
    std::unique_ptr<TestClient> c;
    void SetUp() override
    {
        // The client's ini points at this test server and starts with kFirst as its avatar, which
        // the refusal test expects to stay.
        c = std::make_unique<TestClient>(pzFor(server.port(), kFirst));
        c->pictures.insert(kFirst, pngOf(80, 60, Qt::red));
        c->pictures.insert(kSecond, pngOf(90, 90, Qt::blue));
        // Non-picture bytes at a reachable address, so the refusal is about content rather than
        // about a failed fetch.
        c->pictures.insert(QStringLiteral("http://127.0.0.1:9/page.html"), QByteArray("<html>not a picture</html>"));
        ASSERT_TRUE(c->app->StartClient());
        c->window()->show();
        // The join reaching the server shows the connection is up before any test begins.
        ASSERT_TRUE(waitFor([&] { return !server.received(cmd::kUserJoin).empty(); }));
    }
    void doubleClickAvatar()
    {
        QTest::mouseDClick(c->window()->avatarBox(), Qt::LeftButton);
        // The avatar window exists only after the double-click, so both the pointer and its
        // visibility are checked.
        ASSERT_TRUE(waitFor([&] { return avatarOf(*c)->window() && avatarOf(*c)->window()->isVisible(); }));
    }
};

} // namespace

TEST_F(AvatarTest, TheWindowOpensBesideTheMainWindow)
{
    // A known position makes the expected offset concrete: (40, 30) plus (166, 166) gives (206,
    // 196).
    c->window()->move(40, 30);
    doubleClickAvatar();
    AvatarWindow* w = avatarOf(*c)->window();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("个人头像修改"));
    EXPECT_EQ(w->size(), QSize(380, 166));
    EXPECT_EQ(w->pos(), c->window()->pos() + QPoint(166, 166));
    EXPECT_FALSE(w->isModal());
    for (const char* name : {"头像地址", "修改头像", "透明标签3", "选择本地图片"})
        EXPECT_NE(w->findChild<QWidget*>(QString::fromUtf8(name)), nullptr) << name;
    EXPECT_EQ(w->siteLink->text(), QStringLiteral("推荐网站>>"));

    // The link opens the configured site in the browser.
    QString opened;
    // Replacing the opener records the address instead of starting a browser.
    avatarOf(*c)->setUrlOpener([&](const QString& url) { opened = url; });
    QTest::mouseClick(w->siteLink, Qt::LeftButton);
    // The site is chosen from the server IP taken from the ini.
    EXPECT_EQ(opened, c->app->context().options.avatarSiteFor(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(opened.isEmpty());
}

TEST_F(AvatarTest, ChangingTwiceKeepsTheSecondAndTheNextMessageCarriesIt)
{
    doubleClickAvatar();
    // Three changes in a row, to kSecond, to kFirst and to kSecond again; each one must move the
    // holder to its address.
    ASSERT_TRUE(change(*c, kSecond));
    EXPECT_EQ(holder(*c), kSecond);
    EXPECT_EQ(c->find<QLabel>(QStringLiteral("透明标签1"))->text(), QStringLiteral("修改头像成功！"));
    ASSERT_TRUE(change(*c, kFirst));
    EXPECT_EQ(holder(*c), kFirst);
    ASSERT_TRUE(change(*c, kSecond));
    EXPECT_TRUE(avatarOf(*c)->window()->isVisible()) << "the window stays open";
    // Waits until the new picture is actually shown in the main window's avatar box.
    ASSERT_TRUE(waitFor([&] { return !c->window()->avatarBox()->pixmap().isNull(); }));

    QPlainTextEdit* input = c->find<QPlainTextEdit>(QStringLiteral("超级编辑框2"));
    input->setPlainText(QStringLiteral("换了头像"));
    c->find<QPushButton>(QStringLiteral("发送信息"))->click();
    ASSERT_TRUE(waitFor([&] { return server.received(cmd::kSendText).size() == 1; }));
    // The message's first field is the current avatar address, so it must be the last one chosen,
    // kSecond.
    EXPECT_EQ(server.received(cmd::kSendText)[0].fields,
              (std::vector<QString>{kSecond, QStringLiteral("阿明"), QStringLiteral("换了头像")}));
    // None of the three accepted changes showed a prompt.
    EXPECT_TRUE(c->prompts->shown.empty());
}

TEST_F(AvatarTest, AnAddressThatGivesNoPictureIsRefusedAndTheAvatarStays)
{
    doubleClickAvatar();
    // An address with no picture behind it, one whose bytes are not a picture, and a null address.
    const QString bad[] = {QStringLiteral("http://127.0.0.1:9/nothing-here.png"),
                           QStringLiteral("http://127.0.0.1:9/page.html"), QString()};
    for (const QString& address : bad) {
        SCOPED_TRACE(address.toStdString());
        // Cleared each round so that exactly one prompt can be counted for each refusal.
        c->prompts->shown.clear();
        EXPECT_FALSE(change(*c, address));
        ASSERT_EQ(c->prompts->shown.size(), 1u);
        EXPECT_EQ(c->prompts->shown[0].title, QStringLiteral("错误！"));
        EXPECT_EQ(c->prompts->shown[0].text, QStringLiteral("头像地址无效！"));
        EXPECT_EQ(c->prompts->shown[0].icon, Prompts::Icon::Error);
        // Each refused address leaves the avatar at kFirst, the value from the ini.
        EXPECT_EQ(holder(*c), kFirst);
    }
    // Asked again at once, the dead address is refused again.
    EXPECT_FALSE(change(*c, bad[0]));
}

TEST(DefaultAvatar, FollowsTheServerUntilChosenAndIsNotSavedAsChosen)
{
    // With both options cleared, the default avatar is derived from the server address: IP, port
    // 3000 and /avatar/default.png.
    auto unconfigured = [](ClientOptions& o) {
        o.defaultAvatarUrl.clear();
        o.catalogueUrl.clear();
    };
    {
        // This ini has no 头像 key, so no avatar has been chosen.
        TestClient c(windIni({{QStringLiteral("IP"), QStringLiteral("127.0.0.2")}}), {}, {}, {}, unconfigured);
        // Answers yes to the exit question that ExitClient asks.
        c.prompts->answer = true;
        ASSERT_TRUE(c.app->StartClient());
        EXPECT_EQ(holder(c), QStringLiteral("http://127.0.0.2:3000/avatar/default.png"));
        // Editing the server address in the settings drawer re-derives the default avatar straight
        // away.
        c.window()->chatPage()->settingsDrawer->address->setText(QStringLiteral("127.0.0.3"));
        EXPECT_EQ(holder(c), QStringLiteral("http://127.0.0.3:3000/avatar/default.png"));
        c.app->ExitClient(QStringLiteral("你是否退出？"));
        // The exit ran through exactly once.
        ASSERT_EQ(c.endNowCalls, 1);
        // The derived default is not written to the ini, so the next start derives it again from
        // whatever server is set then.
        EXPECT_TRUE(storedAvatar(c).isEmpty()) << storedAvatar(c).toStdString();
    }
    {
        // A chosen avatar is not replaced when the server changes, and it is written back on exit.
        TestClient c(windIni({{QStringLiteral("IP"), QStringLiteral("127.0.0.2")}, {QStringLiteral("头像"), kFirst}}),
                     {}, {}, {}, unconfigured);
        c.prompts->answer = true;
        ASSERT_TRUE(c.app->StartClient());
        c.window()->chatPage()->settingsDrawer->address->setText(QStringLiteral("127.0.0.3"));
        EXPECT_EQ(holder(c), kFirst);
        c.app->ExitClient(QStringLiteral("你是否退出？"));
        EXPECT_EQ(storedAvatar(c), kFirst);
    }
}

TEST(LocalAvatar, APictureOfThisMachineIsKeptByTheCatalogueAndBecomesTheAvatar)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("music")));
    catalog::CatalogService catalogue;
    catalog::CatalogConfig config;
    config.musicDir = dir.filePath(QStringLiteral("music")).toStdString();
    // Port 0 leaves the choice of port to start(); the base address is built from port() once
    // start() has returned.
    config.port = 0;
    config.bindAddress = "127.0.0.1";
    config.dbPath = dir.filePath(QStringLiteral("index/catalog.sqlite")).toStdString();
    ASSERT_TRUE(catalogue.start(config)) << catalogue.lastError();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(catalogue.port());

    TestClient c(pzFor(0), {}, {}, base);
    // Pictures come over HTTP here, as in the program.
    c.app->setImageFetcher([](const QString& url) {
        const Bytes bytes = HttpGetBytes(url.toStdString());
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    });
    ASSERT_TRUE(c.app->StartClient());
    c.window()->show();
    AvatarController* avatar = avatarOf(c);
    // Opens the window directly, with no double-click needed.
    avatar->open();

    const QString photo = dir.filePath(QStringLiteral("我.png"));
    // A 300 x 200 image, white apart from a red block at x 50 to 249, which is exactly its centre
    // 200 x 200 square.
    QImage wide(300, 200, QImage::Format_RGB32);
    wide.fill(Qt::white);
    for (int y = 0; y < 200; ++y)
        for (int x = 50; x < 250; ++x)
            wide.setPixel(x, y, qRgb(200, 30, 30)); // the centre square is red
    ASSERT_TRUE(wide.save(photo));
    const QString text = dir.filePath(QStringLiteral("说明.txt"));
    ASSERT_TRUE(writeBytes(text, QByteArray("not a picture")));

    QString chosen = photo;
    // The picker returns chosen by reference, so setting chosen later changes what the second
    // click picks.
    avatar->setFilePicker([&] { return chosen; });
    std::optional<bool> taken;
    QObject::connect(avatar, &AvatarController::changeEnded, [&](bool ok) { taken = ok; });
    avatar->window()->localImage->click();
    ASSERT_TRUE(waitFor([&] { return taken.has_value(); }));
    // On failure, shows the last prompt's text to explain why the picture was refused.
    ASSERT_TRUE(*taken) << (c.prompts->shown.empty() ? "" : c.prompts->shown.back().text.toStdString());
    const QString address = holder(c);
    EXPECT_TRUE(address.startsWith(base + QStringLiteral("/avatar/"))) << address.toStdString();
    EXPECT_TRUE(address.endsWith(QStringLiteral(".png")));
    // The accepted address is also written into the window's address box.
    EXPECT_EQ(avatar->window()->address->text(), address);
    // What the other clients fetch: the centre square, 128 px.
    const Bytes served = HttpGetBytes(address.toStdString());
    const QImage back = QImage::fromData(QByteArray(served.data(), qsizetype(served.size())));
    ASSERT_EQ(back.size(), QSize(128, 128));
    // A pixel near the corner is red only if the catalogue cropped the centre square; scaling the
    // whole wide image would leave white at that spot.
    EXPECT_EQ(QColor(back.pixel(2, 2)), QColor(200, 30, 30));

    // The connection made above is still live, so taken is reset and then set again by the second
    // attempt.
    taken.reset();
    chosen = text;
    avatar->window()->localImage->click();
    ASSERT_TRUE(waitFor([&] { return taken.has_value(); }));
    EXPECT_FALSE(*taken);
    EXPECT_EQ(c.prompts->shown.back().text, QStringLiteral("所选文件不是图片！"));
    // The refused text file leaves the avatar from the first pick unchanged.
    EXPECT_EQ(holder(c), address);
}
