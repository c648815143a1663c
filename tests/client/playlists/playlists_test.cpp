// The music square and the playlist detail page against the real
// lirune-catalog over the demo library, through a recording proxy.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "http.h"
#include "main_window.h"
#include "musicapi.h"
#include "playlists_controller.h"
#include "search_controller.h"
#include "song_fixture.h"
#include "text.h"

using namespace lirune;
using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::waitFor;

namespace {

std::string categoryQuery(const char* category, int offset)
{
    return "/top/playlist?limit=8&offset=" + std::to_string(offset) +
           "&order=hot&cat=" + UrlEncode(category, true, true);
}

struct PlaylistsTest : ::testing::Test {
    std::unique_ptr<RecordingProxy> proxy;
    std::unique_ptr<TestClient> c;
    PlaylistsController* playlists = nullptr;
    std::vector<QUrl> opened;

    void SetUp() override
    {
        CatalogueProcess* catalogue = sharedCatalogue();
        ASSERT_TRUE(catalogue) << "lirune-catalog did not start";
        proxy = std::make_unique<RecordingProxy>(catalogue->base().toStdString());
        c = std::make_unique<TestClient>(QByteArray(), ChannelOptions{}, QString(), proxy->base());
        // Covers come from the catalogue for real.
        c->app->setImageFetcher([](const QString& url) {
            const Bytes b = HttpGetBytes(url.toStdString());
            return QByteArray(b.data(), qsizetype(b.size()));
        });
        playlists = c->app->findChild<PlaylistsController*>();
        playlists->setUrlOpener([this](const QUrl& url) { opened.push_back(url); });
        ASSERT_TRUE(c->app->StartClient());
        c->window()->show();
        ASSERT_TRUE(idle());
    }
    void TearDown() override
    {
        c.reset();
        proxy.reset();
    }
    bool idle()
    {
        return waitFor([&] { return c->app->web()->pending() == 0; });
    }
    QLabel* cover(int k) { return c->find<QLabel>(QStringLiteral("歌单图片%1").arg(k)); }
    QString name(int k) { return c->find<QLabel>(QStringLiteral("歌单信息%1").arg(k))->text(); }
    QStringList names()
    {
        QStringList out;
        for (int k = 1; k <= 8; ++k)
            out << name(k);
        return out;
    }
    void click(const char* objectName)
    {
        c->find<QPushButton>(QString::fromUtf8(objectName))->click();
        ASSERT_TRUE(idle());
    }
    std::string lastPageAsked() { return proxy->targets("/top/playlist").back(); }
    bool showsPicture(QLabel* label)
    {
        const QImage shown = label->pixmap().toImage();
        return !shown.isNull() && shown != PlaylistsController::placeholder();
    }
};

} // namespace

TEST_F(PlaylistsTest, StartUpShowsTheFirstPageOfAllWithCoversAndTheDefaultKeyword)
{
    const auto asked = proxy->targets("/top/playlist");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], categoryQuery("全部", 0));
    EXPECT_EQ(proxy->targets("/search/default").size(), 1u);
    for (int k = 1; k <= 8; ++k)
        EXPECT_FALSE(name(k).isEmpty()) << "card " << k;
    // The catalogue suggests a different keyword each time; the box holds
    // the one it answered instead of its initial text.
    const QString keyword = c->find<QLineEdit>(QStringLiteral("搜索框"))->text();
    EXPECT_FALSE(keyword.isEmpty());
    EXPECT_NE(keyword, QStringLiteral("搜索"));
    // Every card gets its cover once it has loaded.
    EXPECT_TRUE(waitFor([&] {
        for (int k = 1; k <= 8; ++k)
            if (!showsPicture(cover(k)))
                return false;
        return true;
    }));
}

TEST_F(PlaylistsTest, CategoriesAndPagesAskTheRightOffsets)
{
    QPushButton* chinese = c->find<QPushButton>(QStringLiteral("歌单全部1"));
    EXPECT_EQ(chinese->text(), QStringLiteral("华语"));
    click("歌单全部1");
    EXPECT_EQ(lastPageAsked(), categoryQuery("华语", 0));
    // "下一页" goes on from the category shown, 8 at a time (the demo
    // library's "全部" has a second page; "华语" has only one).
    click("歌单全部");
    EXPECT_EQ(lastPageAsked(), categoryQuery("全部", 0));
    click("歌单按钮2");
    EXPECT_EQ(lastPageAsked(), categoryQuery("全部", 8));
    EXPECT_EQ(playlists->offset(), 8);
    click("歌单按钮1");
    EXPECT_EQ(lastPageAsked(), categoryQuery("全部", 0));
    EXPECT_EQ(playlists->offset(), 0);
    click("歌单按钮2");
    click("歌单全部3"); // a category always starts again at 0
    EXPECT_EQ(lastPageAsked(), categoryQuery("欧美", 0));
    EXPECT_EQ(playlists->category(), QStringLiteral("欧美"));
    EXPECT_TRUE(c->prompts->shown.empty());
}

// The last page of a category: the slots after its last playlist are empty
// (no tile of the page before stays there, leading nowhere) and "下一页" is
// off; "首页" brings the full first page and the button back.
TEST_F(PlaylistsTest, TheLastPageHasEmptySlotsAndNoNextPage)
{
    QPushButton* next = c->find<QPushButton>(QStringLiteral("歌单按钮2"));
    auto cardsShown = [&] {
        int n = 0;
        for (int k = 1; k <= 8; ++k)
            n += cover(k)->isHidden() ? 0 : 1;
        return n;
    };
    ASSERT_EQ(cardsShown(), 8);
    ASSERT_TRUE(next->isEnabled());
    int pages = 1;
    while (next->isEnabled() && pages < 20) {
        click("歌单按钮2");
        ++pages;
    }
    ASSERT_FALSE(next->isEnabled()) << "the demo library ends within 20 pages";
    EXPECT_EQ(lastPageAsked(), categoryQuery("全部", (pages - 1) * 8));
    const int last = cardsShown();
    ASSERT_LT(last, 8) << "the demo library's last page is a short one";
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(cover(k)->isHidden(), k > last);
        EXPECT_EQ(name(k).isEmpty(), k > last);
        if (k > last)
            EXPECT_TRUE(cover(k)->pixmap().isNull());
    }
    // An empty slot opens nothing.
    const size_t details = proxy->targets("/playlist/detail").size();
    playlists->OpenPlaylist(last);
    EXPECT_EQ(c->window()->tabs()->currentIndex(), 0);
    EXPECT_EQ(proxy->targets("/playlist/detail").size(), details);
    // A card of the last page does.
    QTest::mouseDClick(cover(1), Qt::LeftButton);
    EXPECT_EQ(c->window()->tabs()->currentIndex(), 5);

    click("歌单按钮1");
    EXPECT_EQ(cardsShown(), 8);
    EXPECT_TRUE(next->isEnabled());
    EXPECT_TRUE(c->prompts->shown.empty());
}

TEST_F(PlaylistsTest, AnOlderPageNeverOverwritesANewerOne)
{
    const QStringList first = names();
    proxy->hold("offset=8&");
    c->find<QPushButton>(QStringLiteral("歌单按钮2"))->click(); // held
    ASSERT_TRUE(waitFor([&] { return proxy->targets("/top/playlist").size() == 2; }));
    click("歌单按钮1");
    EXPECT_EQ(proxy->targets("/top/playlist").size(), 3u);
    EXPECT_EQ(names(), first);
    EXPECT_EQ(c->app->web()->pending(), 0) << "the held page was given up";
    // While a page loads its cards lead nowhere; once loaded they open.
    QTest::mouseDClick(cover(1), Qt::LeftButton);
    EXPECT_EQ(c->window()->tabs()->currentIndex(), 5);
}

TEST_F(PlaylistsTest, OpeningAPlaylistFillsTheDetailPage)
{
    QPushButton* more = c->find<QPushButton>(QStringLiteral("加载更多"));
    c->app->findChild<SearchController*>()->searchFor(QStringLiteral("林小雨"));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(more->isEnabled());
    ASSERT_TRUE(waitFor([&] { return showsPicture(cover(2)); }));

    QTest::mouseDClick(cover(2), Qt::LeftButton);
    EXPECT_EQ(c->window()->tabs()->currentIndex(), 5);
    EXPECT_EQ(c->window()->marker()->y(), 209);
    ASSERT_TRUE(idle());
    QTreeWidget* songs = c->find<QTreeWidget>(QStringLiteral("歌单列表框"));
    ASSERT_GT(songs->topLevelItemCount(), 0);
    EXPECT_EQ(c->find<QLabel>(QStringLiteral("透明标签10"))->text(),
              QStringLiteral("当前歌单歌曲数量共%1首").arg(songs->topLevelItemCount()));
    EXPECT_FALSE(c->find<QLineEdit>(QStringLiteral("编辑框5"))->text().isEmpty());
    EXPECT_FALSE(more->isEnabled()) << "加载更多 is off until the next new search";
    EXPECT_EQ(c->find<QLabel>(QStringLiteral("歌单详情图片"))->pixmap().toImage(), cover(2)->pixmap().toImage());
    EXPECT_EQ(proxy->targets("/playlist/detail").size(), 1u);

    // The popup menu searches by the row's artists; the tab stays.
    QMenu* menu = playlists->menu();
    EXPECT_EQ(menu->title(), QStringLiteral("歌单操作"));
    ASSERT_EQ(menu->actions().size(), 3);
    selectRow(songs, 0);
    const QString artists = songs->topLevelItem(0)->text(1);
    menu->actions()[0]->trigger();
    EXPECT_EQ(c->find<QLineEdit>(QStringLiteral("搜索框"))->text(), artists);
    ASSERT_TRUE(idle());
    EXPECT_GT(c->find<QTreeWidget>(QStringLiteral("音乐列表框"))->topLevelItemCount(), 0);
    EXPECT_EQ(c->window()->tabs()->currentIndex(), 5);
    EXPECT_TRUE(more->isEnabled());

    // A request from the detail list: its outcome replaces the song count
    // (no server here, so the send fails).
    emit songs->itemDoubleClicked(songs->topLevelItem(0), 0);
    ASSERT_TRUE(idle());
    EXPECT_EQ(c->find<QLabel>(QStringLiteral("透明标签10"))->text(), QStringLiteral("点播失败！"));

    // The cover opens the playlist's web page and puts its link on the clipboard.
    QTest::mouseDClick(c->find<QLabel>(QStringLiteral("歌单详情图片")), Qt::LeftButton);
    ASSERT_FALSE(playlists->pageLink().isEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), playlists->pageLink());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), playlists->pageLink());
    EXPECT_TRUE(playlists->pageLink().startsWith(proxy->base())) << playlists->pageLink().toStdString();
}

// The detail page of a playlist still loading leads to no older playlist's
// web page.
TEST_F(PlaylistsTest, TheCoverOfAPlaylistStillLoadingOpensNoOlderLink)
{
    QLabel* detailCover = c->find<QLabel>(QStringLiteral("歌单详情图片"));
    QTest::mouseDClick(cover(1), Qt::LeftButton);
    ASSERT_TRUE(idle());
    const QString first = playlists->pageLink();
    ASSERT_FALSE(first.isEmpty());

    proxy->gate("/playlist/detail");
    QTest::mouseDClick(cover(2), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return proxy->targets("/playlist/detail").size() == 2; }));
    QTest::mouseDClick(detailCover, Qt::LeftButton);
    EXPECT_TRUE(opened.empty()) << opened.front().toString().toStdString();

    proxy->open("/playlist/detail");
    ASSERT_TRUE(idle());
    opened.clear();
    QTest::mouseDClick(detailCover, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].toString(), first);
}

// Pages load in the background; one that arrives while the user is typing a
// search keyword must not replace or prefix what is being typed.
TEST_F(PlaylistsTest, APageArrivingWhileTheUserTypesLeavesTheSearchBoxAlone)
{
    QLineEdit* box = c->find<QLineEdit>(QStringLiteral("搜索框"));
    box->setEnabled(true);
    c->window()->tabs()->setCurrentIndex(1);
    QApplication::setActiveWindow(c->window());
    proxy->gate("/search/default");
    c->find<QPushButton>(QStringLiteral("歌单按钮1"))->click();
    ASSERT_TRUE(waitFor([&] { return proxy->targets("/search/default").size() == 2; }));
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(box->hasFocus());
    QTest::keyClicks(box, QStringLiteral("abc"));
    proxy->open("/search/default");
    ASSERT_TRUE(idle());
    EXPECT_EQ(box->text(), QStringLiteral("abc"));

    // Typed and left before the next page was asked: that page's keyword
    // takes the box, as always.
    c->find<QPushButton>(QStringLiteral("搜索按钮"))->setFocus(Qt::MouseFocusReason);
    click("歌单按钮1");
    EXPECT_FALSE(box->text().isEmpty());
    EXPECT_NE(box->text(), QStringLiteral("abc"));
}

// With no catalogue configured, the catalogue is that of the server the
// client uses: the first page at start-up comes from the server pz.ini
// names, not from the built-in default server.
TEST(PlaylistsStartUp, TheFirstPageComesFromTheCatalogueOfTheSavedServer)
{
    const std::string address = "127.0.0." + std::to_string(2 + QRandomGenerator::global()->bounded(250));
    lirune::test::RawHttpServer saved(
        [](const lirune::test::RawRequest&) {
            return std::optional<std::string>(lirune::test::httpResponse(200, "{}"));
        },
        address.c_str(), 3000);
    if (!saved.bound())
        GTEST_SKIP() << "port 3000 of " << address << " is in use";
    TestClient c(windIni({{QStringLiteral("IP"), QString::fromStdString(address)}}), ChannelOptions{}, QString(),
                 QString(), [](ClientOptions& o) { o.catalogueUrl.clear(); });
    ASSERT_EQ(c.app->context().options.defaultServer, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(c.app->StartClient());
    EXPECT_TRUE(waitFor([&] {
        for (const auto& r : saved.requests())
            if (r.target().rfind("/top/playlist?", 0) == 0)
                return true;
        return false;
    }));
}
