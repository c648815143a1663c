#pragma once
// The server's icon in the notification area with its menu "菜单"
// ("显示", "隐藏", "关于", "退出"). It only says what the operator chose;
// the window does it.
#include <QSystemTrayIcon>

class QMenu;

namespace lirune::server {

class TrayIcon : public QSystemTrayIcon {
    Q_OBJECT
public:
    // The menu is a child of `window`, where the window's tests find it.
    explicit TrayIcon(QWidget* window);

    QMenu* menu() const { return m_menu; }

signals:
    void showRequested();
    void hideRequested();
    void aboutRequested();
    void exitRequested();
    // A left click: hide the window when it shows, else show it.
    void toggleRequested();

private:
    QMenu* m_menu = nullptr;
};

} // namespace lirune::server
