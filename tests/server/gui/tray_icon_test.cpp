/*
 * Checks TrayIcon's wiring: its context menu is parented to the window passed in, and each of its
 * four menu actions emits its own request signal once, without a toggle. Of the activation
 * reasons, only Trigger emits toggleRequested; Context and DoubleClick do not.
 */
#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

#include "server/gui/tray_icon.h"

using namespace lirune::server;

TEST(TrayIconTest, EachMenuEntryAndTheLeftClickSayWhatTheOperatorChose)
{
    QWidget window;
    TrayIcon tray(&window);
    EXPECT_EQ(tray.toolTip(), "局域网点歌服务端！");
    EXPECT_EQ(tray.menu()->parent(), &window);
    EXPECT_EQ(window.findChild<QMenu*>(QStringLiteral("菜单")), tray.menu());
    EXPECT_EQ(tray.contextMenu(), tray.menu());

    struct Entry {
        const char* text;
        // A pointer to a signal member, so a QSignalSpy can watch each entry's own signal.
        void (TrayIcon::*signal)();
    } entries[] = {{"显示", &TrayIcon::showRequested},
                   {"隐藏", &TrayIcon::hideRequested},
                   {"关于", &TrayIcon::aboutRequested},
                   {"退出", &TrayIcon::exitRequested}};
    const QList<QAction*> actions = tray.menu()->actions();
    ASSERT_EQ(actions.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(actions[i]->text(), QString::fromUtf8(entries[i].text));
        QSignalSpy spy(&tray, entries[i].signal);
        // A fresh toggle spy for each entry shows that no menu action counts as a toggle.
        QSignalSpy toggles(&tray, &TrayIcon::toggleRequested);
        actions[i]->trigger();
        EXPECT_EQ(spy.count(), 1) << entries[i].text;
        EXPECT_EQ(toggles.count(), 0) << entries[i].text;
    }

    QSignalSpy toggles(&tray, &TrayIcon::toggleRequested);
    emit tray.activated(QSystemTrayIcon::Context); // the right click opens the menu instead
    emit tray.activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(toggles.count(), 0);
    emit tray.activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(toggles.count(), 1);
}
