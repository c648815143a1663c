/*
 * Builds the chat room page from absolutely placed child widgets: the header, the now-playing
 * strip with its progress bar, the chat area, the input area, a hidden emoticon panel and two
 * slide-out drawers. The constructor runs four build helpers in a fixed order and keeps every
 * widget in a public pointer, so other code can fill and wire them. Apart from two tab-switching
 * connections, the page's only behaviour is its event filter, which turns a left press on the chat
 * area, the input area or the input box into the overlayPress signal.
 */
#include "chat_page.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include "icons.h"
#include "online_drawer.h"
#include "settings_drawer.h"
#include "slide_drawer.h"
#include "ui_style.h"
#include "widget_factory.h"

namespace lirune::client {

ChatPage::ChatPage(QWidget* parent) : QWidget(parent)
{
    // Creation order sets stacking, because later siblings paint above earlier ones. The emoticon
    // panel is built after the chat and input areas so that it covers the chat area it overlaps.
    // The drawers come last so they sit above everything else.
    buildHeader();
    buildNowPlaying();

    chatArea = new QWidget(this);
    chatArea->setObjectName(QStringLiteral("聊天框"));
    // The chat area runs from y 96, just under the 4-pixel progress track at y 92, down to y 400,
    // where the input area starts.
    chatArea->setGeometry(1, 96, 575, 304);

    buildInput();
    buildEmoticonPanel();

    settingsDrawer = new SettingsDrawer(this);
    // Both drawers start at the slider's closed x and at y 44, just under the header row, whose
    // buttons span y 8 to 36.
    settingsDrawer->move(SlideDrawer::kClosedX, 44);
    onlineDrawer = new OnlineDrawer(this);
    onlineDrawer->move(SlideDrawer::kClosedX, 44);
    // A graphics effect serves only one widget, so each drawer gets its own shadow. The offset of
    // -2, 0 throws the shadow to the drawer's left.
    for (QWidget* drawer : {static_cast<QWidget*>(settingsDrawer), static_cast<QWidget*>(onlineDrawer)}) {
        auto* shadow = new QGraphicsDropShadowEffect(drawer);
        shadow->setBlurRadius(18);
        shadow->setOffset(-2, 0);
        shadow->setColor(QColor(15, 23, 42, 40));
        drawer->setGraphicsEffect(shadow);
    }
    // The sliders move the drawers; MainWindow opens and closes them through these objects rather
    // than moving the drawers itself.
    settingsSlider = new SlideDrawer(settingsDrawer);
    onlineSlider = new SlideDrawer(onlineDrawer);

    // The filter goes on input's viewport because a QPlainTextEdit receives its mouse presses
    // there, not on the edit itself.
    for (QObject* o :
         {static_cast<QObject*>(chatArea), static_cast<QObject*>(inputArea), static_cast<QObject*>(input->viewport())})
        o->installEventFilter(this);
}

void ChatPage::buildHeader()
{
    // The group name, the connection notice and the three icon buttons share one header row, with
    // the buttons 34 pixels apart at x 403, 437 and 471.
    groupName = MakeLabel(this, QStringLiteral("群名称"), QString(), QRect(18, 9, 226, 28));
    linkNotice = MakeLabel(this, QStringLiteral("连接状态"), QString(), QRect(250, 12, 146, 22));
    linkNotice->setAlignment(Qt::AlignCenter);
    personalButton = MakeIconButton(this, QStringLiteral("个人设置"), QStringLiteral("user"),
                                    QStringLiteral("个人设置"), QRect(403, 8, 30, 28));
    settingsButton = MakeIconButton(this, QStringLiteral("设置按钮"), QStringLiteral("settings"),
                                    QStringLiteral("连接设置"), QRect(437, 8, 30, 28));
    onlineButton = MakeIconButton(this, QStringLiteral("在线人数"), QStringLiteral("users"), QStringLiteral("在线用户"),
                                  QRect(471, 8, 30, 28));
    // MainWindow::wireWindowButtons finds these two buttons on page 0 by object name, so the names
    // must match its table.
    const WindowButtons wb = MakeWindowButtons(this, QStringLiteral("最小化01"), QStringLiteral("关闭01"));
    minimiseButton = wb.minimise;
    closeButton = wb.close;
}

void ChatPage::buildNowPlaying()
{
    // Under the cover: a note, seen while there is no cover picture.
    auto* placeholder = MakeLabel(this, QStringLiteral("CoverPlaceholder"), QString(), QRect(14, 48, 40, 40));
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setPixmap(QPixmap::fromImage(IconImage(QStringLiteral("music"), 20, QColor(0x94, 0xA3, 0xB8))));
    // The cover shares the placeholder's rectangle. Because it is created later, it stacks above
    // the placeholder.
    cover = MakeLabel(this, QStringLiteral("歌曲封面显示"), QString(), QRect(14, 48, 40, 40));
    // Any cover picture is stretched to the 40 by 40 box.
    cover->setScaledContents(true);
    songTitle =
        MakeLabel(this, QStringLiteral("歌曲名称显示"), QStringLiteral("当前暂无播放歌曲"), QRect(64, 49, 330, 20));
    lyricLine = MakeLabel(this, QStringLiteral("歌词文本显示"), QString(), QRect(64, 69, 330, 18));
    timeText = MakeLabel(this, QStringLiteral("进度_时间"), QStringLiteral("00:00/00:00"), QRect(396, 50, 100, 36));
    timeText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    skipButton = MakeButton(this, QStringLiteral("切歌"), QStringLiteral("切歌"), QRect(504, 54, 62, 28));
    skipButton->setIcon(IconOf(QStringLiteral("skip"), QColor(0x33, 0x41, 0x55)));
    skipButton->setIconSize(QSize(14, 14));
    skipButton->hide(); // shown when the server allows skipping

    // The green bar is a child of the grey track, so its geometry is relative to the track. It
    // starts at width 0; a width of half kProgressWidth fills half the track.
    progressTrack = new QFrame(this);
    progressTrack->setObjectName(QStringLiteral("进度条_灰"));
    progressTrack->setGeometry(0, 92, kProgressWidth, 4);
    progressBar = new QFrame(progressTrack);
    progressBar->setObjectName(QStringLiteral("进度条_绿"));
    progressBar->setGeometry(0, 0, 0, 4);
}

void ChatPage::buildInput()
{
    // The input area fills the bottom 100 pixels from y 400. Its children are placed relative to
    // it: the emoticon and picture buttons sit in the row at y 3 to 27, and the edit box starts at
    // y 27 below them.
    inputArea = new QFrame(this);
    inputArea->setObjectName(QStringLiteral("外形框7"));
    inputArea->setGeometry(0, 400, 577, 100);
    emoticonButton = MakeIconButton(inputArea, QStringLiteral("表情按钮"), QStringLiteral("emoji"),
                                    QStringLiteral("表情"), QRect(10, 3, 24, 24), 18);
    pictureButton = MakeIconButton(inputArea, QStringLiteral("图片按钮"), QStringLiteral("picture"),
                                   QStringLiteral("发送图片"), QRect(40, 3, 24, 24), 18);
    input = new QPlainTextEdit(inputArea);
    input->setObjectName(QStringLiteral("超级编辑框2"));
    input->setGeometry(8, 27, 428, 72);
    // The line break in the label puts the key hint on a second line.
    sendButton =
        MakeButton(inputArea, QStringLiteral("发送信息"), QStringLiteral("发送信息\n(ENTER)"), QRect(448, 34, 118, 56));
}

void ChatPage::buildEmoticonPanel()
{
    emoticonPanel = new QFrame(this);
    emoticonPanel->setObjectName(QStringLiteral("表情外形框"));
    // The panel spans y 204 to 396, so it ends just above the input area at y 400.
    emoticonPanel->setGeometry(8, 204, 336, 192);
    auto* tabDefault =
        MakeButton(emoticonPanel, QStringLiteral("超级按钮1"), QStringLiteral("默认"), QRect(8, 6, 56, 22));
    auto* tabSearch =
        MakeButton(emoticonPanel, QStringLiteral("超级按钮2"), QStringLiteral("搜索"), QRect(68, 6, 56, 22));
    tabDefault->setProperty("secondary", true);
    tabSearch->setProperty("secondary", true);
    // The tab bar is hidden; the two buttons above select page 0 (the emoticon grid) or page 1
    // (search) through the connections at the end.
    emoticonTabs = new QTabWidget(emoticonPanel);
    emoticonTabs->setObjectName(QStringLiteral("选择夹2"));
    emoticonTabs->setGeometry(4, 32, 328, 156);
    emoticonTabs->tabBar()->hide();

    auto* grid = new QWidget;
    for (int i = 0; i < 28; ++i) {
        auto* b = new QToolButton(grid);
        b->setObjectName(QStringLiteral("表情按钮%1").arg(i + 1));
        // There are 8 columns 40 pixels apart and rows 37 apart. Button i = 9, for example, lands
        // in column 1, row 1, at (44, 41). The 28 buttons fill three full rows and 4 of a fourth.
        b->setGeometry(4 + (i % 8) * 40, 4 + (i / 8) * 37, 32, 32);
        b->setIconSize(QSize(28, 28));
        emoticonButtons[i] = b;
    }
    emoticonTabs->addTab(grid, QStringLiteral("默认"));

    auto* search = new QWidget;
    emoticonSearch = MakeLineEdit(search, QStringLiteral("编辑框3"), QString(), QRect(4, 6, 150, 26));
    // No pointer is kept to this button; it is reachable only through its object name.
    MakeButton(search, QStringLiteral("按钮_搜索图片"), QStringLiteral("搜索表情(ENTER)"), QRect(4, 40, 150, 28));
    emoticonSend =
        MakeButton(search, QStringLiteral("按钮_发送表情"), QStringLiteral("发送表情"), QRect(4, 76, 150, 28));
    // The send button starts disabled.
    emoticonSend->setEnabled(false);
    emoticonPreview = MakeLabel(search, QStringLiteral("图片框2"), QString(), QRect(164, 0, 156, 156));
    emoticonPreview->setScaledContents(true);
    emoticonTabs->addTab(search, QStringLiteral("搜索"));

    // Using emoticonTabs as the context object ties the connections to its lifetime.
    connect(tabDefault, &QPushButton::clicked, emoticonTabs, [this] { emoticonTabs->setCurrentIndex(0); });
    connect(tabSearch, &QPushButton::clicked, emoticonTabs, [this] { emoticonTabs->setCurrentIndex(1); });
    // The panel starts hidden. MainWindow::DismissOverlays hides it again on an overlay press.
    emoticonPanel->hide();
}

bool ChatPage::eventFilter(QObject* watched, QEvent* event)
{
    // Only the emit is added; the event still goes through the base filter, so the press still
    // reaches the watched widget, for example to focus the input box.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        emit overlayPress();
    return QWidget::eventFilter(watched, event);
}

} // namespace lirune::client
