// The main window frame: named controls, navigation, the drawers and their
// slides, overlays, window buttons, tray and the circular avatar.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "avatar_circle.h"
#include "chat_page.h"
#include "chat_view.h"
#include "client_fixture.h"
#include "slide_drawer.h"
#include "tray_icon.h"
#include "wait.h"

using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::waitFor;

namespace {

struct WindowTest : ::testing::Test {
    TestClient c;
    // Each test starts the client and shows the main window. Start-up leaves the settings drawer
    // open and the online drawer closed.
    void SetUp() override
    {
        ASSERT_TRUE(c.app->StartClient());
        c.window()->show();
    }
    QTabWidget* tabs() { return c.find<QTabWidget>(QStringLiteral("选择夹1")); }
    SlideDrawer* settings() { return c.window()->chatPage()->settingsSlider; }
    SlideDrawer* online() { return c.window()->chatPage()->onlineSlider; }
    // Positions a slide passes through, until the drawer rests.
    std::vector<int> track(SlideDrawer* d, const std::function<void()>& start)
    {
        std::vector<int> xs;
        auto conn = QObject::connect(d, &SlideDrawer::moved, [&](int x) { xs.push_back(x); });
        start();
        EXPECT_TRUE(waitFor([&] { return !d->isSliding(); }));
        QObject::disconnect(conn);
        return xs;
    }
    void click(const char* name) { c.find<QAbstractButton>(QString::fromUtf8(name))->click(); }
};

// Builds the positions a slide should report: it adds step while x has not yet passed until, then
// appends rest. From 580, step -12, until 397 this gives 568, 556, …, 400, 388, then 396. From
// 396, step +12, until 580 it gives 408, …, 576, 588, then 580.
std::vector<int> expectedSlide(int from, int step, int until, int rest)
{
    std::vector<int> xs;
    int x = from;
    while (step < 0 ? x >= until : x < until) {
        x += step;
        xs.push_back(x);
    }
    xs.push_back(rest);
    return xs;
}

} // namespace

TEST_F(WindowTest, EveryNamedControlCarriesItsName)
{
    // Each name must match exactly one widget under the window, so a duplicate fails as well as an
    // absence.
    QStringList names = {
        "头像框",       "姓名标签",     "聊天室按钮",    "在线点歌按钮",   "音乐广场按钮",  "图片框9",
        "透明标签4",    "图片框3",      "标签1",         "选择夹1",        "设置外形框",    "在线人数外形框",
        "IP编辑框",     "端口",         "姓名编辑框",    "是否弹窗选择框", "是否显示歌词",  "启动连接选择框",
        "连接服务端",   "透明标签5",    "透明标签2",     "超级列表框1",    "树型框1",       "群名称",
        "个人设置",     "设置按钮",     "在线人数",      "聊天框",         "外形框7",       "超级编辑框2",
        "发送信息",     "表情按钮",     "图片按钮",      "表情外形框",     "选择夹2",       "超级按钮1",
        "超级按钮2",    "编辑框3",      "按钮_搜索图片", "图片框2",        "按钮_发送表情", "歌曲名称显示",
        "歌曲封面显示", "歌词文本显示", "进度条_绿",     "进度条_灰",      "进度_时间",     "切歌",
        "搜索框",       "搜索按钮",     "音乐列表框",    "加载更多",       "透明标签1",     "透明标签6",
        "字体型号",     "字体大小",     "字体加粗",      "字体倾斜",       "字体下划线",    "颜色选择器1",
        "颜色选择器2",  "颜色选择器3",  "文字渐变",      "预设方案",       "歌词字体设置",  "编辑框1",
        "编辑框2",      "方言框",       "按钮1",         "透明标签7",      "已点歌曲列表",  "删除选中行",
        "清空列表",     "歌单按钮1",    "歌单按钮2",     "歌单详情图片",   "编辑框5",       "编辑框4",
        "歌单列表框",   "透明标签10",   "歌单全部",      "关闭01",         "关闭02",        "关闭03",
        "关闭4",        "关闭5",        "关闭6",         "最小化01",       "最小化02",      "最小化03",
        "最小化4",      "最小化5",      "最小化6",
    };
    // Numbered families are appended: 表情按钮1–28, 歌单全部1–7, and 歌单图片/歌单信息 pairs 1–8.
    for (int i = 1; i <= 28; ++i)
        names << QStringLiteral("表情按钮%1").arg(i);
    for (int i = 1; i <= 7; ++i)
        names << QStringLiteral("歌单全部%1").arg(i);
    for (int i = 1; i <= 8; ++i)
        names << QStringLiteral("歌单图片%1").arg(i) << QStringLiteral("歌单信息%1").arg(i);
    for (const QString& name : names)
        EXPECT_EQ(c.window()->findChildren<QWidget*>(name).size(), 1) << name.toStdString();
}

TEST_F(WindowTest, FramelessWindowOfTheRightSize)
{
    EXPECT_EQ(c.window()->windowTitle(), QStringLiteral("lirune-client"));
    EXPECT_EQ(c.window()->size(), QSize(697, 500));
    EXPECT_TRUE(c.window()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(tabs()->count(), 6);
    const QStringList tabNames = {"聊天室", "在线点歌", "个人设置", "已点歌曲", "音乐广场", "歌单详情"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(tabs()->tabText(i), tabNames[i]);
    EXPECT_EQ(c.find<QWidget>(QStringLiteral("聊天框"))->size(), QSize(575, 304));
    EXPECT_EQ(c.find<QWidget>(QStringLiteral("进度条_灰"))->width(), 578);
    EXPECT_EQ(c.find<QWidget>(QStringLiteral("设置外形框"))->size(), QSize(184, 440));
    EXPECT_EQ(c.find<QWidget>(QStringLiteral("在线人数外形框"))->size(), QSize(184, 440));
    // The chat view fills 聊天框 exactly, 575×304 from its parent's top-left corner.
    EXPECT_EQ(c.app->chat()->geometry(), QRect(0, 0, 575, 304));
}

TEST_F(WindowTest, NavigationMovesPageAndMarker)
{
    QLabel* marker = c.find<QLabel>(QStringLiteral("图片框9"));
    struct Case {
        const char* button;
        int page;
        int markerY;
    };
    // Each navigation button selects its tab and moves marker 图片框9 to y 159, 209 or 259 for tabs
    // 0, 1 and 4, 50 pixels apart.
    for (const Case& k : {Case{"在线点歌按钮", 1, 209}, Case{"音乐广场按钮", 4, 259}, Case{"聊天室按钮", 0, 159}}) {
        SCOPED_TRACE(k.button);
        click(k.button);
        EXPECT_EQ(tabs()->currentIndex(), k.page);
        EXPECT_EQ(marker->y(), k.markerY);
    }
    // 个人设置 opens tab 2, and a click on its label 透明标签6 opens tab 3.
    click("个人设置");
    EXPECT_EQ(tabs()->currentIndex(), 2);
    QLabel* history = c.find<QLabel>(QStringLiteral("透明标签6"));
    QTest::mouseClick(history, Qt::LeftButton);
    EXPECT_EQ(tabs()->currentIndex(), 3);
}

// However a page comes up (its button, a link, a playlist opened, the
// header's icon), the navigation column highlights the page shown; the
// personal page has no button and none is highlighted.
TEST_F(WindowTest, TheSidebarFollowsThePageShown)
{
    QLabel* marker = c.find<QLabel>(QStringLiteral("图片框9"));
    struct Case {
        int page;
        const char* button; // highlighted; none for the personal page
        int markerY;
    };
    // Tabs 3 and 5 have no button of their own and highlight 在线点歌按钮. Tab 2 highlights none and
    // hides the marker.
    const Case cases[] = {{4, "音乐广场按钮", 259}, {5, "在线点歌按钮", 209}, {2, nullptr, 0},
                          {3, "在线点歌按钮", 209}, {0, "聊天室按钮", 159}, {1, "在线点歌按钮", 209}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.page);
        // Set directly on the tab widget rather than clicked, so the sidebar must follow the tab
        // widget itself.
        tabs()->setCurrentIndex(k.page);
        for (const char* name : {"聊天室按钮", "在线点歌按钮", "音乐广场按钮"})
            EXPECT_EQ(c.find<QPushButton>(QString::fromUtf8(name))->property("current").toBool(),
                      k.button && std::string_view(k.button) == name)
                << name;
        EXPECT_EQ(marker->isVisible(), k.button != nullptr);
        if (k.button)
            EXPECT_EQ(marker->y(), k.markerY);
    }
}

TEST_F(WindowTest, ChatRoomButtonSlidesAnOpenSettingsDrawerClosed)
{
    ASSERT_TRUE(settings()->isOpen()); // start-up opens it
    const auto xs = track(settings(), [&] { click("聊天室按钮"); });
    // Closing runs from the open rest 396 in +12 steps up to 588, then rests at 580.
    EXPECT_EQ(xs, expectedSlide(396, +12, 580, 580));
}

TEST_F(WindowTest, SlidesMoveTwelvePixelsAStepAndEndOnTheirRest)
{
    // jumpTo places the drawer without animation, so the slide starts from the closed rest.
    settings()->jumpTo(SlideDrawer::kClosedX);
    const auto open = track(settings(), [&] { settings()->slideOpen(); });
    EXPECT_EQ(open, expectedSlide(580, -12, 397, 396));
    EXPECT_EQ(open.end()[-2], 388) << "the last step overshoots, then the drawer rests at 396";
    EXPECT_TRUE(settings()->isOpen());
    const auto close = track(settings(), [&] { settings()->slideClose(); });
    EXPECT_EQ(close.end()[-2], 588);
    EXPECT_TRUE(settings()->isClosed());
}

TEST_F(WindowTest, SlideRequestsMidSlideOrOffRestAreIgnored)
{
    ASSERT_TRUE(settings()->isOpen());
    settings()->slideClose();
    // Waits until the drawer is strictly between its two rests, that is, mid-slide.
    ASSERT_TRUE(waitFor([&] { return settings()->x() > 396 && settings()->x() < 580; }));
    settings()->slideOpen();  // ignored: not at 580
    settings()->slideClose(); // ignored: already under way
    ASSERT_TRUE(waitFor([&] { return !settings()->isSliding(); }));
    EXPECT_TRUE(settings()->isClosed());

    settings()->jumpTo(450); // anywhere else
    settings()->slideOpen();
    settings()->slideClose();
    EXPECT_FALSE(settings()->isSliding());
    EXPECT_EQ(settings()->x(), 450);
}

TEST_F(WindowTest, SettingsButtonJumpsAndClosesADrawerCaughtMidSlide)
{
    // 设置按钮 jumps rather than slides: each click toggles the drawer at once.
    click("设置按钮");
    EXPECT_TRUE(settings()->isClosed());
    click("设置按钮");
    EXPECT_TRUE(settings()->isOpen());

    settings()->slideClose();
    ASSERT_TRUE(waitFor([&] { return settings()->x() > 396 && settings()->x() < 580; }));
    // A click mid-slide stops the animation and jumps to the closed rest 580.
    click("设置按钮");
    EXPECT_EQ(settings()->x(), 580);
    EXPECT_FALSE(settings()->isSliding());
    // 30 ms gives a leftover slide step the chance to move the drawer; the check shows none does.
    QTest::qWait(30);
    EXPECT_EQ(settings()->x(), 580) << "the stopped slide does not move it again";
}

TEST_F(WindowTest, OnlineButtonSlidesTheOnlineDrawer)
{
    ASSERT_TRUE(online()->isClosed());
    // track is used here only to wait until each slide has ended.
    track(online(), [&] { click("在线人数"); });
    EXPECT_TRUE(online()->isOpen());
    track(online(), [&] { click("在线人数"); });
    EXPECT_TRUE(online()->isClosed());
}

TEST_F(WindowTest, APressInTheChatAreaDismissesOverlays)
{
    ChatPage* page = c.window()->chatPage();
    // The chat view's viewport, the input area and the input's viewport; a press on any of them
    // must dismiss the overlays.
    QWidget* targets[] = {c.app->chat()->viewport(), page->inputArea, page->input->viewport()};
    for (QWidget* target : targets) {
        SCOPED_TRACE(target->objectName().toStdString());
        // The overlays are reopened each round; the drawers are placed at their open rest without
        // sliding.
        page->emoticonPanel->show();
        settings()->jumpTo(SlideDrawer::kOpenX);
        online()->jumpTo(SlideDrawer::kOpenX);
        QTest::mousePress(target, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_FALSE(page->emoticonPanel->isVisible());
        // The drawers close by sliding, so they are awaited, while the panel must already be
        // hidden.
        ASSERT_TRUE(waitFor([&] { return settings()->isClosed() && online()->isClosed(); }));
    }
}

TEST_F(WindowTest, MinimiseButtonsMinimiseAndTheTrayRestoresCentred)
{
    for (const char* name : {"最小化01", "最小化02", "最小化03", "最小化4", "最小化5", "最小化6"}) {
        SCOPED_TRACE(name);
        // Restored before each click so every minimise button is tested from a normal window.
        c.window()->showNormal();
        click(name);
        EXPECT_TRUE(c.window()->windowState() & Qt::WindowMinimized);
    }
    // Moved to the corner so the check below proves toggleFromTray recentres the window; 2 pixels
    // allow for rounding.
    c.window()->move(0, 0);
    c.window()->toggleFromTray();
    EXPECT_FALSE(c.window()->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(c.window()->isVisible());
    const QPoint centre = c.window()->screen()->availableGeometry().center();
    EXPECT_LE((c.window()->geometry().center() - centre).manhattanLength(), 2);
    // A second toggle on a visible window hides it.
    c.window()->toggleFromTray();
    EXPECT_FALSE(c.window()->isVisible());
}

TEST_F(WindowTest, DraggingAFreeAreaMovesTheWindow)
{
    c.window()->move(100, 100);
    // Press, move by (30, 20) with the button held, then release. The window moves by the global
    // delta, from (100, 100) to (130, 120).
    const QPoint local(60, 380); // the navigation column below the buttons
    const QPoint global = c.window()->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(c.window(), &press);
    QMouseEvent move(QEvent::MouseMove, local + QPoint(30, 20), global + QPoint(30, 20), Qt::NoButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(c.window(), &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local + QPoint(30, 20), global + QPoint(30, 20), Qt::LeftButton,
                        Qt::NoButton, {});
    QApplication::sendEvent(c.window(), &release);
    EXPECT_EQ(c.window()->pos(), QPoint(130, 120));
}

namespace {

// Counts the left presses that reach a widget (its own or passed up to it).
struct PressCounter : QObject {
    int presses = 0;
    // Returns false, so each counted press still reaches its target.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress)
            ++presses;
        return false;
    }
};

} // namespace

TEST_F(WindowTest, APressInTheChatViewStaysThereAndClickingANameCopiesIt)
{
    ChatView* view = c.app->chat();
    settings()->jumpTo(SlideDrawer::kClosedX);
    const int row =
        view->AddMessage(QStringLiteral("小红"), ChatImage(), QStringLiteral("晚上好"), 0, false, false, 0, true);
    view->ScrollToEnd();
    const ChatItem item = view->GetItem(row);
    // nicknameRect and bubbleRect are taken as relative to the row, so the row's top is added for
    // viewport coordinates.
    const int top = view->RowRect(row).top();
    PressCounter counter;
    // The filter on the window counts the presses that reach it; clicks inside the view must leave
    // it at 0.
    c.window()->installEventFilter(&counter);
    // Cleared so the first wait cannot pass on text left from before.
    QApplication::clipboard()->clear();

    // A press the window saw would start a move whose release never comes.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.nicknameRect.center() + QPoint(0, top));
    // Clicking the nickname copies 小红, and clicking the bubble copies the message text.
    EXPECT_TRUE(waitFor([] { return QApplication::clipboard()->text() == QStringLiteral("小红"); }));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.bubbleRect.center() + QPoint(0, top));
    EXPECT_TRUE(waitFor([] { return QApplication::clipboard()->text() == QStringLiteral("晚上好"); }));
    // Below the last row is still the view's own.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(10, view->viewport()->height() - 3));
    EXPECT_EQ(counter.presses, 0);

    // A free area of the frame still reaches the window.
    QTest::mouseClick(c.window(), Qt::LeftButton, {}, QPoint(60, 380));
    EXPECT_EQ(counter.presses, 1);
    c.window()->removeEventFilter(&counter);
}

TEST(AvatarCircle, ANonSquarePictureBecomesTheCircleOfItsTopLeftSquare)
{
    // 80×50 picture: a red 50×50 square on the left, blue to its right.
    QImage picture(80, 50, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            picture.setPixel(x, y, qRgb(255, 0, 0));
    // The result is the 50×50 square of the shorter side, cut from the top-left and masked to a
    // circle. The corners are transparent, while the centre and points 20 and 22 pixels from it
    // are red.
    const QImage round = CircularPicture(picture);
    ASSERT_EQ(round.size(), QSize(50, 50));
    for (QPoint corner : {QPoint(0, 0), QPoint(49, 0), QPoint(0, 49), QPoint(49, 49)})
        EXPECT_EQ(qAlpha(round.pixel(corner)), 0);
    for (QPoint inside : {QPoint(25, 25), QPoint(45, 25), QPoint(25, 3)})
        EXPECT_EQ(QColor(round.pixel(inside)), QColor(Qt::red)) << inside.x() << "," << inside.y();
    // A null picture gives a null result.
    EXPECT_TRUE(CircularPicture(QImage()).isNull());
}

TEST(TrayNotice, CutsToItsLimitsAndClearsAfterItsTime)
{
    TrayIcon tray;
    const QString longTitle = QString(40, QChar(0x6807)); // 80 GBK bytes
    tray.ShowTrayNotice(longTitle, QString(300, QLatin1Char('x')), 60000);
    // The title keeps 31 of the 40 two-byte characters (62 GBK bytes), and the 300-character text
    // is cut to 255.
    EXPECT_EQ(tray.balloonTitle(), QString(31, QChar(0x6807)));
    EXPECT_EQ(tray.balloonText().size(), 255);
    // A second notice replaces the first and restarts the time.
    tray.ShowTrayNotice(QStringLiteral("播放歌曲通知！"), QStringLiteral("第二首"), 50);
    EXPECT_EQ(tray.balloonText(), QStringLiteral("第二首"));
    // With a 50 ms time, both the text and the title clear well inside the two-second wait.
    ASSERT_TRUE(waitFor([&] { return tray.balloonText().isEmpty(); }, std::chrono::seconds(2)));
    EXPECT_TRUE(tray.balloonTitle().isEmpty());
    EXPECT_FALSE(tray.add(QIcon(), QStringLiteral("x"))) << "no picture, no icon";
}
