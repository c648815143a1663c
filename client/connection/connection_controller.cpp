#include "connection_controller.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "chat_page.h"
#include "client_context.h"
#include "client_state.h"
#include "main_window.h"
#include "message_handler.h"
#include "outgoing.h"
#include "prompts.h"
#include "server_connection.h"
#include "settings_drawer.h"
#include "slide_drawer.h"

namespace lirune::client {

ConnectionController::ConnectionController(ClientContext& context, ChannelOptions options, QObject* parent)
    : QObject(parent), m_ctx(context), m_connection(new ServerConnection(options, this)),
      m_handler(new MessageHandler(this))
{
    connect(m_connection, &ServerConnection::attemptFinished, this, &ConnectionController::onAttemptFinished);
    connect(m_connection, &ServerConnection::connectionLost, this, &ConnectionController::onConnectionLost);
    connect(m_connection, &ServerConnection::messageReceived, m_handler, &MessageHandler::HandleServerMessage);
    SettingsDrawer* drawer = m_ctx.window->chatPage()->settingsDrawer;
    connect(drawer->connectButton, &QPushButton::clicked, this, [this] { ConnectToServer(false); });
    // The room's word on requests is kept where the request flow reads it.
    ClientState* state = m_ctx.state;
    connect(m_handler, &MessageHandler::requestIntervalChanged, state, &ClientState::setRequestInterval);
    connect(m_handler, &MessageHandler::requestBanned, state, [state] { state->setRequestBan(RequestBan::Banned); });
    connect(m_handler, &MessageHandler::requestAllowed, state, [state] { state->setRequestBan(RequestBan::Normal); });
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
    m_ctx.state->setConnection(ConnectionState::Connecting);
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
        drawer->status->setText(QStringLiteral("lirune-client V4.5"));
        page->settingsSlider->slideClose();
    } else {
        m_ctx.prompts->message(QStringLiteral("连接失败！"), QStringLiteral("连接失败，请检查IP配置"),
                               Prompts::Icon::Error);
        page->settingsSlider->slideOpen();
        drawer->status->setText(QStringLiteral("连接失败，请检查IP配置"));
        drawer->connectButton->setEnabled(true);
        drawer->connectButton->setText(QStringLiteral("连接服务端"));
        drawer->welcome->setText(QStringLiteral("欢迎使用本软件！"));
    }
    // The features show the outcome in their own views.
    m_ctx.state->setConnection(connected ? ConnectionState::Connected : ConnectionState::Failed);
    // Tried in both cases; without a connection the send simply fails.
    m_connection->send(proto::userJoin(m_ctx.nickname().toStdString(), localAddress.toStdString()));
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
    drawer->welcome->setText(QStringLiteral("欢迎使用本软件！"));
    m_ctx.state->setConnection(ConnectionState::Lost);
}

} // namespace lirune::client
