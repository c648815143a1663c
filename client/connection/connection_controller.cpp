#include "connection_controller.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include "chat_page.h"
#include "chat_view.h"
#include "client_context.h"
#include "commands.h"
#include "gbk.h"
#include "main_window.h"
#include "message.h"
#include "message_handler.h"
#include "personal_page.h"
#include "playlist_page.h"
#include "prompts.h"
#include "search_page.h"
#include "server_connection.h"
#include "settings_drawer.h"
#include "slide_drawer.h"

namespace lirune::client {

namespace {

std::string gbk(const QString& text)
{
    return utf8ToGbk(text.toStdString());
}

} // namespace

ConnectionController::ConnectionController(ClientContext& context, ChannelOptions options, QObject* parent)
    : QObject(parent), m_ctx(context), m_connection(new ServerConnection(options, this)),
      m_handler(new MessageHandler(context, this))
{
    connect(m_connection, &ServerConnection::attemptFinished, this, &ConnectionController::onAttemptFinished);
    connect(m_connection, &ServerConnection::connectionLost, this, &ConnectionController::onConnectionLost);
    connect(m_connection, &ServerConnection::messageReceived, m_handler, &MessageHandler::HandleServerMessage);
    SettingsDrawer* drawer = m_ctx.window->chatPage()->settingsDrawer;
    connect(drawer->connectButton, &QPushButton::clicked, this, [this] { ConnectToServer(false); });
    connect(m_ctx.window->chatPage()->skipButton, &QPushButton::clicked, this, &ConnectionController::skipSong);
}

void ConnectionController::ConnectToServer(bool atStartup)
{
    if (m_connection->isConnecting())
        return;
    SettingsDrawer* drawer = m_ctx.window->chatPage()->settingsDrawer;
    if (!atStartup)
        drawer->status->setText(QStringLiteral("连接中..."));
    // The attempt runs off the GUI thread; the button waits for its end.
    drawer->connectButton->setEnabled(false);
    const double port = LeadingNumber(drawer->port->text());
    const quint16 p = port >= 0 && port <= 65535 ? quint16(port) : 0;
    m_connection->connectTo(drawer->address->text(), p);
}

void ConnectionController::onAttemptFinished(bool connected, const QString& localAddress)
{
    ChatPage* page = m_ctx.window->chatPage();
    SettingsDrawer* drawer = page->settingsDrawer;
    if (connected) {
        drawer->connectButton->setText(QStringLiteral("已连接"));
        drawer->connectButton->setEnabled(false);
        m_ctx.window->personalPage()->voiceSend->setEnabled(true);
        m_ctx.window->searchPage()->status->setText(QStringLiteral("连接服务端成功！"));
        drawer->status->setText(QStringLiteral("lirune-client V4.5"));
        page->settingsSlider->slideClose();
        m_ctx.window->searchPage()->songs->setEnabled(true);
        m_ctx.window->searchPage()->searchBox->setEnabled(true);
        // The playlist's song list too, whichever way the connection came:
        // left off after the connect button, no song of a playlist could be
        // requested until a restart.
        m_ctx.window->playlistPage()->songs->setEnabled(true);
        m_ctx.chat->AddSystemLine(QStringLiteral("聊天室连接成功"), 0);
    } else {
        m_ctx.prompts->message(QStringLiteral("连接失败！"), QStringLiteral("连接失败，请检查IP配置"),
                               Prompts::Icon::Error);
        page->settingsSlider->slideOpen();
        drawer->status->setText(QStringLiteral("连接失败，请检查IP配置"));
        drawer->connectButton->setEnabled(true);
        drawer->connectButton->setText(QStringLiteral("连接服务端"));
        drawer->welcome->setText(QStringLiteral("欢迎使用本软件！"));
        m_ctx.chat->AddSystemLine(QStringLiteral("聊天室启动失败"), 0);
    }
    m_ctx.chat->ScrollToEnd();
    // Tried in both cases; without a connection the send simply fails.
    m_connection->send(cmd::kUserJoin, JoinFields({gbk(m_ctx.nickname()), gbk(localAddress)}));
    emit attemptEnded(connected);
}

void ConnectionController::onConnectionLost()
{
    ChatPage* page = m_ctx.window->chatPage();
    SettingsDrawer* drawer = page->settingsDrawer;
    drawer->connectButton->setText(QStringLiteral("重新连接"));
    drawer->connectButton->setEnabled(true);
    drawer->status->setText(QStringLiteral("已断开连接！"));
    page->settingsSlider->jumpTo(SlideDrawer::kOpenX);
    m_ctx.window->searchPage()->songs->setEnabled(false);
    m_ctx.window->playlistPage()->songs->setEnabled(false);
    m_ctx.window->searchPage()->searchBox->setEnabled(false);
    m_ctx.window->searchPage()->loadMore->setEnabled(false);
    drawer->queue->clear();
    drawer->welcome->setText(QStringLiteral("欢迎使用本软件！"));
    m_ctx.chat->AddSystemLine(QStringLiteral("聊天室已断开"), 0);
    m_ctx.chat->ScrollToEnd();
}

void ConnectionController::skipSong()
{
    if (!m_connection->send(cmd::kClientSkip, gbk(m_ctx.nickname()))) {
        m_ctx.prompts->message(QStringLiteral("错误！"), QStringLiteral("切歌失败！"), Prompts::Icon::Error);
        return;
    }
    QWidget* panel = m_ctx.window->chatPage()->emoticonPanel;
    if (panel->isVisible())
        panel->hide();
}

} // namespace lirune::client
