// The search page against the real lirune-catalog over the demo library,
// seen through a proxy that records what the client asked for.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "chat_page.h"
#include "search_controller.h"
#include "slide_drawer.h"
#include "song_fixture.h"
#include "song_rows.h"
#include "web_tasks.h"

using namespace lirune;
using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::waitFor;

namespace {

struct SongSearchTest : ::testing::Test {
    std::unique_ptr<RecordingProxy> proxy;
    std::unique_ptr<TestClient> c;
    SearchController* search = nullptr;
    QLineEdit* box = nullptr;
    QTreeWidget* songs = nullptr;

    void SetUp() override
    {
        CatalogueProcess* catalogue = sharedCatalogue();
        ASSERT_TRUE(catalogue) << "lirune-catalog did not start";
        proxy = std::make_unique<RecordingProxy>(catalogue->base().toStdString());
        c = std::make_unique<TestClient>(QByteArray(), ChannelOptions{}, QString(), proxy->base());
        ASSERT_TRUE(c->app->StartClient());
        search = c->app->findChild<SearchController*>();
        box = c->find<QLineEdit>(QStringLiteral("搜索框"));
        songs = c->find<QTreeWidget>(QStringLiteral("音乐列表框"));
        ASSERT_TRUE(search && box && songs);
        // Start-up's playlist page is not part of these tests.
        ASSERT_TRUE(waitFor([&] { return c->app->web()->pending() == 0; }));
    }
    void TearDown() override
    {
        c.reset();
        proxy.reset();
    }

    void searchFor(const QString& text)
    {
        box->setText(text);
        c->find<QPushButton>(QStringLiteral("搜索按钮"))->click();
        ASSERT_TRUE(waitFor([&] { return !search->isBusy(); }));
    }
    QString status() const { return c->find<QLabel>(QStringLiteral("透明标签1"))->text(); }
    std::vector<std::string> searchTargets() const { return proxy->targets("/search?"); }
};

} // namespace

TEST_F(SongSearchTest, ASearchFillsTheListAndMorePagesAskTheNextOffsets)
{
    searchFor(QStringLiteral("林小雨"));
    const QStringList names = columnOf(songs);
    EXPECT_TRUE(names.contains(QStringLiteral("晴天娃娃"))) << names.join(',').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("夜空中最亮的星星")));
    const int n = int(names.size());
    EXPECT_EQ(status(), QStringLiteral("新增搜索歌曲%1首/共计%1首").arg(n));
    for (int i = 0; i < n; ++i)
        EXPECT_FALSE(songs->topLevelItem(i)->text(8).isEmpty()) << "the id is in column 8";
    ASSERT_EQ(searchTargets().size(), 1u);
    EXPECT_NE(searchTargets()[0].find("offset=0"), std::string::npos);
    QPushButton* more = c->find<QPushButton>(QStringLiteral("加载更多"));
    EXPECT_TRUE(more->isEnabled());

    // Three presses in a row: each asks the next page, in order.
    for (int i = 0; i < 3; ++i)
        more->click();
    EXPECT_EQ(search->searchOffset(), 90);
    ASSERT_TRUE(waitFor([&] { return !search->isBusy(); }));
    const auto asked = searchTargets();
    ASSERT_EQ(asked.size(), 4u);
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(asked[i].find("&offset=" + std::to_string(30 * i)), std::string::npos) << asked[i];
    // The demo library has fewer than 30 matches: each page adds none, and
    // the status counts the page apart from the list.
    EXPECT_EQ(songs->topLevelItemCount(), n);
    EXPECT_EQ(status(), QStringLiteral("新增搜索歌曲0首/共计%1首").arg(n));

    // A new search starts again at offset 0 with an empty list.
    searchFor(QStringLiteral("Mia Chen"));
    EXPECT_EQ(search->searchOffset(), 0);
    EXPECT_NE(searchTargets().back().find("offset=0"), std::string::npos);
    EXPECT_FALSE(columnOf(songs).contains(QStringLiteral("晴天娃娃")));
    EXPECT_TRUE(columnOf(songs).contains(QStringLiteral("Quiet Rain (Piano)")));
}

TEST_F(SongSearchTest, ThePopupMenuSearchesByArtistAndAlbum)
{
    searchFor(QStringLiteral("夜空中最亮的星星"));
    const int row = int(columnOf(songs).indexOf(QStringLiteral("夜空中最亮的星星")));
    ASSERT_GE(row, 0);
    const QString artists = songs->topLevelItem(row)->text(1);
    const QString album = songs->topLevelItem(row)->text(2);
    // Two artists: joined by one space, none in front.
    EXPECT_EQ(artists, QStringLiteral("林小雨 陈大山"));

    // No selection, no menu.
    songs->clearSelection();
    emit songs->customContextMenuRequested(QPoint(10, 10));
    EXPECT_FALSE(search->menu()->isVisible());
    selectRow(songs, row);
    emit songs->customContextMenuRequested(QPoint(10, 10));
    EXPECT_TRUE(search->menu()->isVisible());
    const QList<QAction*> items = search->menu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(search->menu()->title(), QStringLiteral("歌曲操作"));
    EXPECT_EQ(items[0]->text(), QStringLiteral("搜索此歌手"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("搜索此专辑"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("下载歌曲"));
    search->menu()->hide();

    items[0]->trigger();
    EXPECT_EQ(box->text(), artists) << "the artists text unchanged";
    ASSERT_TRUE(waitFor([&] { return !search->isBusy(); }));
    ASSERT_EQ(searchTargets().size(), 2u);
    EXPECT_NE(searchTargets().back().find("offset=0"), std::string::npos);
    EXPECT_TRUE(columnOf(songs).contains(QStringLiteral("夜空中最亮的星星")));

    selectRow(songs, int(columnOf(songs).indexOf(QStringLiteral("夜空中最亮的星星"))));
    items[1]->trigger();
    EXPECT_EQ(box->text(), album);
    ASSERT_TRUE(waitFor([&] { return !search->isBusy(); }));
    EXPECT_EQ(searchTargets().size(), 3u);
    EXPECT_TRUE(columnOf(songs).contains(QStringLiteral("晴天娃娃"))) << "another song of the album";
}

TEST_F(SongSearchTest, ANewerSearchReplacesOneStillRunning)
{
    proxy->hold("keywords=zzz");
    box->setText(QStringLiteral("zzz"));
    c->find<QPushButton>(QStringLiteral("搜索按钮"))->click();
    ASSERT_TRUE(waitFor([&] { return searchTargets().size() == 1; }));
    searchFor(QStringLiteral("童年"));
    EXPECT_EQ(columnOf(songs), QStringList{QStringLiteral("童年")});
    // The held search ends (cancelled) and never shows.
    ASSERT_TRUE(waitFor([&] { return c->app->web()->pending() == 0; }));
    EXPECT_EQ(columnOf(songs), QStringList{QStringLiteral("童年")});
    EXPECT_EQ(status(), QStringLiteral("新增搜索歌曲1首/共计1首"));
}

TEST_F(SongSearchTest, EmptyTextIsRefusedByEnterAndLoadMore)
{
    SlideDrawer* drawer = c->window()->chatPage()->settingsSlider;
    ASSERT_TRUE(drawer->isOpen());
    box->setText(QString());
    emit box->returnPressed();
    // Said on the page, not in a box to be closed first.
    EXPECT_TRUE(c->prompts->shown.empty());
    EXPECT_EQ(status(), QStringLiteral("歌曲名称不能为空！"));
    EXPECT_TRUE(c->find<QLabel>(QStringLiteral("透明标签1"))->property("hint").toBool());
    EXPECT_TRUE(searchTargets().empty());
    EXPECT_TRUE(drawer->isClosed()) << "Enter closes the drawer at once";

    searchFor(QStringLiteral("童年"));
    box->setText(QString());
    c->find<QPushButton>(QStringLiteral("加载更多"))->click();
    EXPECT_TRUE(c->prompts->shown.empty());
    EXPECT_EQ(status(), QStringLiteral("歌曲名称不能为空！"));
    EXPECT_EQ(search->searchOffset(), 0);
    EXPECT_EQ(searchTargets().size(), 1u);

    // Enter with a text searches.
    box->setText(QStringLiteral("Road Trip"));
    emit box->returnPressed();
    ASSERT_TRUE(waitFor([&] { return !search->isBusy(); }));
    EXPECT_EQ(columnOf(songs), QStringList{QStringLiteral("Road Trip")});
}

// Entering the box empties it for a new keyword; the window coming back to
// the front (another program was used meanwhile) is not the user entering
// it, and must not throw away what was typed.
TEST_F(SongSearchTest, TheBoxEmptiesWhenEnteredButNotWhenTheWindowComesBack)
{
    box->setEnabled(true);
    c->window()->tabs()->setCurrentIndex(1);
    c->window()->show();
    QApplication::setActiveWindow(c->window());
    box->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitFor([&] { return box->hasFocus(); }));
    box->setText(QStringLiteral("晴天"));

    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(waitFor([&] { return !box->hasFocus(); }));
    QApplication::setActiveWindow(c->window());
    ASSERT_TRUE(waitFor([&] { return box->hasFocus(); }));
    EXPECT_EQ(box->text(), QStringLiteral("晴天"));

    // Clicking into it again is entering it.
    c->find<QPushButton>(QStringLiteral("搜索按钮"))->setFocus(Qt::MouseFocusReason);
    ASSERT_FALSE(box->hasFocus());
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(box->hasFocus());
    EXPECT_EQ(box->text(), QString());
}
