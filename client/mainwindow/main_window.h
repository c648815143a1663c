#pragma once
// The client's main window: frameless, 697 x 500, a navigation column on the
// left and the six pages of 选择夹1 on the right, each page with its own
// minimise and close buttons. Dragging any free area moves the window.
#include <QPoint>
#include <QWidget>

class QLabel;
class QPushButton;
class QTabWidget;

namespace lirune::client {

class ChatPage;
class SearchPage;
class PersonalPage;
class HistoryPage;
class SquarePage;
class PlaylistPage;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 697;
    static constexpr int kHeight = 500;
    static constexpr int kNavWidth = 120;

    MainWindow();

    ChatPage* chatPage() const { return m_chat; }
    SearchPage* searchPage() const { return m_search; }
    PersonalPage* personalPage() const { return m_personal; }
    HistoryPage* historyPage() const { return m_history; }
    SquarePage* squarePage() const { return m_square; }
    PlaylistPage* playlistPage() const { return m_playlist; }
    QTabWidget* tabs() const { return m_tabs; }

    QLabel* avatarBox() const { return m_avatar; }          // 头像框
    QLabel* nameLabel() const { return m_name; }            // 姓名标签
    QLabel* versionLabel() const { return m_version; }      // 透明标签4
    QLabel* trayPicture() const { return m_trayPicture; }   // 图片框3
    QLabel* avatarUrlHolder() const { return m_avatarUrl; } // 标签1 (hidden)
    QLabel* marker() const { return m_marker; }             // 图片框9

    // Navigation column: page and marker.
    void showChatRoom();
    void showSearch();
    void showSquare();
    // Hides the emoticon panel, then slides open drawers closed.
    void DismissOverlays();
    // Tray icon click: hide when visible, else show, restore and centre.
    void toggleFromTray();

signals:
    // A close button with the question it asks.
    void closeRequested(const QString& question);
    // The window is going away through the system's close command.
    void windowClosing();
    void avatarDoubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildNavigation();
    void buildPages();
    // The marker and the highlighted button of the page shown.
    void followPage(int page);
    void selectNav(int markerY, QPushButton* current);
    void wireWindowButtons();

    QWidget* m_nav = nullptr;
    QLabel* m_avatar = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_trayPicture = nullptr;
    QLabel* m_avatarUrl = nullptr;
    QLabel* m_marker = nullptr;
    QPushButton* m_chatNav = nullptr;
    QPushButton* m_searchNav = nullptr;
    QPushButton* m_squareNav = nullptr;
    QTabWidget* m_tabs = nullptr;
    ChatPage* m_chat = nullptr;
    SearchPage* m_search = nullptr;
    PersonalPage* m_personal = nullptr;
    HistoryPage* m_history = nullptr;
    SquarePage* m_square = nullptr;
    PlaylistPage* m_playlist = nullptr;
    QPoint m_dragOffset;
    bool m_dragging = false;
};

} // namespace lirune::client
