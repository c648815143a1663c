/*
 * Builds the tray icon with the server icon and a context menu whose four entries each emit one
 * signal of their own, and turns a plain click on the icon into toggleRequested.
 */
#include "server/gui/tray_icon.h"

#include <QMenu>

#include "server/gui/app_icon.h"
#include "server/gui/widget_names.h"

namespace lirune::server {

TrayIcon::TrayIcon(QWidget* window) : QSystemTrayIcon(serverIcon(), window)
{
    setToolTip(QStringLiteral("局域网点歌服务端！"));
    m_menu = named(new QMenu(window), "菜单");
    m_menu->addAction(QStringLiteral("显示"), this, &TrayIcon::showRequested);
    m_menu->addAction(QStringLiteral("隐藏"), this, &TrayIcon::hideRequested);
    m_menu->addAction(QStringLiteral("关于"), this, &TrayIcon::aboutRequested);
    m_menu->addAction(QStringLiteral("退出"), this, &TrayIcon::exitRequested);
    setContextMenu(m_menu);
    connect(this, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only the Trigger reason emits toggleRequested; other activation reasons emit nothing
        // here.
        if (reason == QSystemTrayIcon::Trigger)
            emit toggleRequested();
    });
}

} // namespace lirune::server
