/*
 * Builds the frameless main window: a left navigation column beside a QTabWidget with a hidden tab
 * bar, holding six pages in a fixed order (0 chat, 1 search, 2 personal, 3 history, 4 square, 5
 * playlist). The constructor builds the navigation, then the pages, then wires each page's window
 * buttons, which needs the pages to exist, and finally shows the chat room. followPage keeps the
 * navigation highlight and the 4-pixel marker in step with whichever page is current. The window
 * drags itself on presses over free areas and turns its close buttons into closeRequested signals
 * carrying a per-page question.
 */
#include "main_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QWindow>

#include "chat_page.h"
#include "history_page.h"
#include "icons.h"
#include "personal_page.h"
#include "playlist_page.h"
#include "search_page.h"
#include "slide_drawer.h"
#include "square_page.h"
#include "ui_style.h"
#include "widget_factory.h"

namespace lirune::client {

namespace {

// Each marker y equals its navigation button's y. Since the buttons are 50 high and 50 apart, the
// marker lines up with the left edge of the selected button.
constexpr int kChatMarkerY = 159;
constexpr int kSearchMarkerY = 209;
constexpr int kSquareMarkerY = 259;

QPushButton* makeNavButton(QWidget* parent, const QString& name, const QString& text, const QString& icon, int y)
{
    auto* b = MakeButton(parent, name, text, QRect(0, y, MainWindow::kNavWidth, 50));
    // The "nav" property and, later, "current" are read by the stylesheet.
    b->setProperty("nav", true);
    b->setIcon(IconOf(icon, style::kNavText));
    b->setIconSize(QSize(18, 18));
    return b;
}

} // namespace

MainWindow::MainWindow()
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("lirune-client"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(style::StyleSheet());
    buildNavigation();
    buildPages();
    wireWindowButtons();
    showChatRoom();
}

void MainWindow::buildNavigation()
{
    m_nav = new QWidget(this);
    m_nav->setObjectName(QStringLiteral("NavColumn"));
    m_nav->setAttribute(Qt::WA_StyledBackground);
    m_nav->setGeometry(0, 0, kNavWidth, kHeight);

    m_avatar = MakeLabel(m_nav, QStringLiteral("头像框"), QString(), QRect(27, 30, 65, 65));
    m_avatar->setScaledContents(true);
    m_avatar->setCursor(Qt::PointingHandCursor);
    m_avatar->setToolTip(QStringLiteral("双击修改头像"));
    // The avatar's double-clicks and presses are handled in this window's eventFilter.
    m_avatar->installEventFilter(this);
    m_name = MakeLabel(m_nav, QStringLiteral("姓名标签"), QString(), QRect(4, 102, 112, 22));
    m_name->setAlignment(Qt::AlignCenter);

    m_chatNav = makeNavButton(m_nav, QStringLiteral("聊天室按钮"), QStringLiteral("聊天室"), QStringLiteral("chat"),
                              kChatMarkerY);
    m_searchNav = makeNavButton(m_nav, QStringLiteral("在线点歌按钮"), QStringLiteral("在线点歌"),
                                QStringLiteral("search"), kSearchMarkerY);
    m_squareNav = makeNavButton(m_nav, QStringLiteral("音乐广场按钮"), QStringLiteral("音乐广场"),
                                QStringLiteral("square"), kSquareMarkerY);
    // The marker is 4 pixels wide and starts on the chat button.
    m_marker = MakeLabel(m_nav, QStringLiteral("图片框9"), QString(), QRect(0, kChatMarkerY, 4, 50));

    m_version = MakeLabel(m_nav, QStringLiteral("透明标签4"), QString(), QRect(0, 414, kNavWidth, 36));
    m_version->setAlignment(Qt::AlignCenter);
    m_trayPicture = MakeLabel(m_nav, QStringLiteral("图片框3"), QString(), QRect(45, 458, 30, 27));
    m_trayPicture->setPixmap(QPixmap::fromImage(AppImage(30, 27)));

    // The one holder of the avatar address; never shown.
    m_avatarUrl = MakeLabel(this, QStringLiteral("标签1"), QString(), QRect(0, 0, 1, 1));
    m_avatarUrl->hide();

    connect(m_chatNav, &QPushButton::clicked, this, &MainWindow::showChatRoom);
    connect(m_searchNav, &QPushButton::clicked, this, &MainWindow::showSearch);
    connect(m_squareNav, &QPushButton::clicked, this, &MainWindow::showSquare);
}

void MainWindow::buildPages()
{
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("选择夹1"));
    m_tabs->setGeometry(kNavWidth, 0, kWidth - kNavWidth, kHeight);
    m_tabs->tabBar()->hide();
    m_tabs->setDocumentMode(true);
    // The pages are created without a parent; addTab reparents them. The order of the addTab calls
    // fixes the indices used by setCurrentIndex, followPage and the window-button table.
    m_chat = new ChatPage(nullptr);
    m_search = new SearchPage(nullptr);
    m_personal = new PersonalPage(nullptr);
    m_history = new HistoryPage(nullptr);
    m_square = new SquarePage(nullptr);
    m_playlist = new PlaylistPage(nullptr);
    m_tabs->addTab(m_chat, QStringLiteral("聊天室"));
    m_tabs->addTab(m_search, QStringLiteral("在线点歌"));
    m_tabs->addTab(m_personal, QStringLiteral("个人设置"));
    m_tabs->addTab(m_history, QStringLiteral("已点歌曲"));
    m_tabs->addTab(m_square, QStringLiteral("音乐广场"));
    m_tabs->addTab(m_playlist, QStringLiteral("歌单详情"));

    connect(m_chat->personalButton, &QToolButton::clicked, this, [this] { m_tabs->setCurrentIndex(2); });
    // The settings drawer uses jumpToggle, while the online drawer below slides open or closed
    // depending on isClosed.
    connect(m_chat->settingsButton, &QToolButton::clicked, this, [this] { m_chat->settingsSlider->jumpToggle(); });
    connect(m_chat->onlineButton, &QToolButton::clicked, this, [this] {
        if (m_chat->onlineSlider->isClosed())
            m_chat->onlineSlider->slideOpen();
        else
            m_chat->onlineSlider->slideClose();
    });
    // The search page's history link opens page 3, the history page.
    connect(m_search, &SearchPage::historyLinkPressed, this, [this] { m_tabs->setCurrentIndex(3); });
    // However a page comes up (a link, a playlist, the header's icons), the
    // navigation column shows which one it is.
    connect(m_tabs, &QTabWidget::currentChanged, this, &MainWindow::followPage);
    connect(m_chat, &ChatPage::overlayPress, this, &MainWindow::DismissOverlays);
}

void MainWindow::wireWindowButtons()
{
    // Page index -> its buttons; the chat page asks its own question.
    const QList<QPair<QString, QString>> names = {
        {QStringLiteral("最小化01"), QStringLiteral("关闭01")}, {QStringLiteral("最小化02"), QStringLiteral("关闭02")},
        {QStringLiteral("最小化03"), QStringLiteral("关闭03")}, {QStringLiteral("最小化4"), QStringLiteral("关闭4")},
        {QStringLiteral("最小化5"), QStringLiteral("关闭5")},   {QStringLiteral("最小化6"), QStringLiteral("关闭6")},
    };
    // The table needs one entry per page, in page order. Page 0 already made its pair in
    // buildHeader, so findChild finds it there; any page lacking a named pair gets a fresh one
    // from MakeWindowButtons.
    for (int page = 0; page < names.size(); ++page) {
        QWidget* w = m_tabs->widget(page);
        QToolButton* minimise = w->findChild<QToolButton*>(names[page].first);
        QToolButton* close = w->findChild<QToolButton*>(names[page].second);
        if (!minimise || !close) {
            const WindowButtons b = MakeWindowButtons(w, names[page].first, names[page].second);
            minimise = b.minimise;
            close = b.close;
        }
        // The close button does not close the window; it emits closeRequested with the question
        // chosen for its page.
        const QString question = page == 0 ? QStringLiteral("你是否退出？") : QStringLiteral("是否退出客户端？");
        connect(minimise, &QToolButton::clicked, this, &QWidget::showMinimized);
        connect(close, &QToolButton::clicked, this, [this, question] { emit closeRequested(question); });
    }
}

void MainWindow::followPage(int page)
{
    // The cases follow the page order set in buildPages.
    switch (page) {
    case 0:
        selectNav(kChatMarkerY, m_chatNav);
        break;
    case 1: // the search page, and the song lists reached from it
    case 3:
    case 5:
        selectNav(kSearchMarkerY, m_searchNav);
        break;
    case 4:
        selectNav(kSquareMarkerY, m_squareNav);
        break;
    default: // the personal page has no button of its own
        // The -1 is never used, because a null button hides the marker.
        selectNav(-1, nullptr);
        break;
    }
}

void MainWindow::selectNav(int markerY, QPushButton* current)
{
    m_marker->setVisible(current != nullptr);
    if (current)
        m_marker->move(m_marker->x(), markerY);
    for (QPushButton* b : {m_chatNav, m_searchNav, m_squareNav}) {
        // Setting a dynamic property does not restyle a widget by itself. Unpolishing and
        // polishing makes the stylesheet read "current" again.
        b->setProperty("current", b == current);
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

void MainWindow::showChatRoom()
{
    m_tabs->setCurrentIndex(0);
    // In the constructor the tab index is already 0, so setCurrentIndex emits no currentChanged
    // and followPage does not run. This call is what sets the first highlight.
    selectNav(kChatMarkerY, m_chatNav);
    m_chat->settingsSlider->slideClose();
}

void MainWindow::showSearch()
{
    m_tabs->setCurrentIndex(1);
    selectNav(kSearchMarkerY, m_searchNav);
}

void MainWindow::showSquare()
{
    m_tabs->setCurrentIndex(4);
    selectNav(kSquareMarkerY, m_squareNav);
}

// Hides the emoticon panel and closes both drawers; it runs on every left press that ChatPage
// reports.
void MainWindow::DismissOverlays()
{
    if (m_chat->emoticonPanel->isVisible())
        m_chat->emoticonPanel->hide();
    m_chat->settingsSlider->slideClose();
    m_chat->onlineSlider->slideClose();
}

void MainWindow::toggleFromTray()
{
    // A window that is visible and not minimised is hidden. Otherwise it loses any minimised or
    // maximised state, is shown, centred on its screen (or the primary one), raised and activated.
    if (isVisible() && !isMinimized()) {
        hide();
        return;
    }
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    show();
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    raise();
    activateWindow();
}

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A press that reached the window fell on a free area: drag the window.
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragging = true;
    // The offset keeps the pressed point under the cursor. With a press at global (500, 300) and
    // the top-left at (400, 200), the offset is (100, 100); a move to (600, 350) then puts the
    // window at (500, 250).
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    // Any release ends a manual drag, whichever button was released.
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The signal goes out before the close is accepted, so listeners run while the window still
    // exists. The close is always accepted.
    emit windowClosing();
    event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_avatar && event->type() == QEvent::MouseButtonDblClick) {
        emit avatarDoubleClicked();
        // Returning true consumes the double-click, so the avatar label never sees it.
        return true;
    }
    // The avatar takes double-clicks, so a press on it does not drag.
    if (watched == m_avatar && event->type() == QEvent::MouseButtonPress)
        return true;
    return QWidget::eventFilter(watched, event);
}

} // namespace lirune::client
