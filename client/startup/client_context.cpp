/*
 * Reads the nickname and server address straight from the settings drawer's text boxes, and shows
 * a five-second tray notice only when the state exists, its pop-up switch is on and a tray exists.
 */
#include "client_context.h"

#include <QLineEdit>

#include "chat_page.h"
#include "client_state.h"
#include "main_window.h"
#include "settings_drawer.h"
#include "tray_icon.h"

namespace lirune::client {

QString ClientContext::nickname() const
{
    return window->chatPage()->settingsDrawer->nickname->text();
}

QString ClientContext::serverAddress() const
{
    return window->chatPage()->settingsDrawer->address->text();
}

void ClientContext::playNotice(const QString& text) const
{
    if (state && state->popups() && tray)
        tray->ShowTrayNotice(QStringLiteral("播放歌曲通知！"), text, 5000);
}

} // namespace lirune::client
