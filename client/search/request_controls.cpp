/*
 * Enables and disables the song request controls of the search and playlist pages and writes the
 * room's word on requests and skips to the search page's status label. Connection changes and the
 * ban and allow messages act on the same widgets, so whichever arrives last decides their state.
 * Skip messages change only the status text.
 */
#include "request_controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "client_context.h"
#include "client_state.h"
#include "connection_controller.h"
#include "main_window.h"
#include "message_handler.h"
#include "playlist_page.h"
#include "search_page.h"

namespace lirune::client {

RequestControls::RequestControls(ClientContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx)
{
    connect(m_ctx.state, &ClientState::connectionChanged, this, [this](ConnectionState state) {
        SearchPage* search = m_ctx.window->searchPage();
        // Connected turns the lists and the search box on even after an earlier "禁止点歌", but not
        // 加载更多, which keeps whatever setAllEnabled or a search last gave it.
        if (state == ConnectionState::Connected) {
            setStatus(QStringLiteral("连接服务端成功！"));
            search->songs->setEnabled(true);
            search->searchBox->setEnabled(true);
            // The playlist's song list too, whichever way the connection
            // came: left off after the connect button, no song of a playlist
            // could be requested until a restart.
            m_ctx.window->playlistPage()->songs->setEnabled(true);
        } else if (state == ConnectionState::Lost) {
            // Lost disables all four controls, 加载更多 included, and the status line shows the
            // controller's offline reason.
            setAllEnabled(false);
            // Why, beside the controls ("正在重新连接…").
            setStatus(m_ctx.connection->offlineReason());
        }
    });

    const MessageHandler* messages = m_ctx.connection->handler();
    connect(messages, &MessageHandler::requestBanned, this, [this] {
        setAllEnabled(false);
        setStatus(QStringLiteral("你已经被禁止点歌了！"));
    });
    connect(messages, &MessageHandler::requestAllowed, this, [this] {
        setAllEnabled(true);
        setStatus(QStringLiteral("你已经可以正常点歌了！"));
    });
    connect(messages, &MessageHandler::skipAllowed, this, [this] { setStatus(QStringLiteral("切歌功能已开启")); });
    connect(messages, &MessageHandler::skipForbidden, this, [this] { setStatus(QStringLiteral("切歌功能已禁止")); });
    // The skip notice text is shown as sent.
    connect(messages, &MessageHandler::skipNotice, this, &RequestControls::setStatus);
}

// All four controls always get the same state.
void RequestControls::setAllEnabled(bool enabled)
{
    SearchPage* search = m_ctx.window->searchPage();
    m_ctx.window->playlistPage()->songs->setEnabled(enabled);
    search->songs->setEnabled(enabled);
    search->searchBox->setEnabled(enabled);
    search->loadMore->setEnabled(enabled);
}

void RequestControls::setStatus(const QString& text)
{
    m_ctx.window->searchPage()->status->setText(text);
}

} // namespace lirune::client
