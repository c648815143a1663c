#include "offline_views.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "chat_page.h"
#include "client_context.h"
#include "connection_controller.h"
#include "main_window.h"
#include "personal_page.h"

namespace lirune::client {

OfflineViews::OfflineViews(ClientContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx)
{
    connect(m_ctx.connection, &ConnectionController::offlineReasonChanged, this, &OfflineViews::show);
    show(m_ctx.connection->offlineReason());
}

void OfflineViews::show(const QString& reason)
{
    ChatPage* page = m_ctx.window->chatPage();
    const bool online = reason.isEmpty();
    page->linkNotice->setText(reason);
    page->linkNotice->setVisible(!online);
    // The frames, not their buttons: each button keeps its own state (the
    // emoticon send waits for a search) for when the room is back.
    page->inputArea->setEnabled(online);
    page->emoticonPanel->setEnabled(online);
    page->input->setPlaceholderText(reason);
    if (!online) {
        // Enabled again by the connection and the room's word on skipping.
        m_ctx.window->personalPage()->voiceSend->setEnabled(false);
        page->skipButton->setEnabled(false);
    } else {
        page->skipButton->setEnabled(true);
    }
}

} // namespace lirune::client
