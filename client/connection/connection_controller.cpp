#include "connection_controller.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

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

namespace {

const QString kReconnecting = QStringLiteral("正在重新连接…");
const QString kNotConnected = QStringLiteral("未连接服务端");
const QString kKicked = QStringLiteral("你已被管理员移出聊天室");

} // namespace

ConnectionController::ConnectionController(ClientContext& context, ChannelOptions options, QObject* parent)
    : QObject(parent), m_ctx(context), m_connection(new ServerConnection(options, this)),
      m_handler(new MessageHandler(this)), m_offlineReason(kNotConnected)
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

    // The room answers every join with its user list: from then on this
    // connection counts as one that held.
    connect(m_handler, &MessageHandler::onlineUsersChanged, this, [this] {
        m_joined = true;
        m_reconnecting = false;
        m_backoff.reset();
    });
    connect(m_handler, &MessageHandler::unloadRequested, this, &ConnectionController::onKicked);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        m_quietAttempt = true;
        m_ctx.window->chatPage()->settingsDrawer->status->setText(kReconnecting);
        connectNow();
    });
}

void ConnectionController::ConnectToServer(bool atStartup)
{
    if (m_kicked)
        return;
    SettingsDrawer* drawer = m_ctx.window->chatPage()->settingsDrawer;
    if (m_connection->isConnecting()) {
        // A press during a quiet retry makes it the user's: its result is
        // shown as the button's would be.
        if (m_quietAttempt && !atStartup) {
            m_quietAttempt = false;
            drawer->status->setText(QStringLiteral("连接中..."));
            drawer->connectButton->setEnabled(false);
            m_ctx.state->setConnection(ConnectionState::Connecting);
        }
        return;
    }
    m_retry.stop(); // pressed while waiting: the attempt is now
    m_quietAttempt = false;
    if (!atStartup)
        drawer->status->setText(QStringLiteral("连接中..."));
    // The attempt runs off the GUI thread; the button waits for its end.
    drawer->connectButton->setEnabled(false);
    m_ctx.state->setConnection(ConnectionState::Connecting);
    connectNow();
}

void ConnectionController::connectNow()
{
    SettingsDrawer* drawer = m_ctx.window->chatPage()->settingsDrawer;
    const double port = LeadingNumber(drawer->port->text());
    const quint16 p = port >= 0 && port <= 65535 ? quint16(port) : 0;
    m_joined = false;
    m_connection->connectTo(drawer->address->text(), p);
}

void ConnectionController::onAttemptFinished(bool connected, const QString& localAddress)
{
    ChatPage* page = m_ctx.window->chatPage();
    SettingsDrawer* drawer = page->settingsDrawer;
    const bool quiet = std::exchange(m_quietAttempt, false);
    if (connected) {
        drawer->connectButton->setText(QStringLiteral("已连接"));
        drawer->connectButton->setEnabled(false);
        drawer->status->setText(QStringLiteral("lirune-client V4.5"));
        page->settingsSlider->slideClose();
        setOfflineReason(QString());
    } else if (quiet) {
        // Still away: the next try waits longer, and nobody is interrupted.
        scheduleRetry();
        return;
    } else {
        m_ctx.prompts->message(QStringLiteral("连接失败！"), QStringLiteral("连接失败，请检查IP配置"),
                               Prompts::Icon::Error);
        page->settingsSlider->slideOpen();
        drawer->status->setText(QStringLiteral("连接失败，请检查IP配置"));
        drawer->connectButton->setEnabled(true);
        drawer->connectButton->setText(QStringLiteral("连接服务端"));
        drawer->welcome->setText(QStringLiteral("欢迎使用本软件！"));
        // A press that failed does not end the retries after a loss.
        if (m_reconnecting)
            scheduleRetry();
        else
            setOfflineReason(kNotConnected);
    }
    // The features show the outcome in their own views; a quiet retry that
    // connects is seen as the loss ending.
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
    // A server that dropped the connection before answering the join does
    // not want it: it is asked again only at the longest wait.
    if (!m_joined)
        m_backoff.toCeiling();
    m_reconnecting = true;
    scheduleRetry();
    m_ctx.state->setConnection(ConnectionState::Lost);
}

void ConnectionController::onKicked()
{
    // The operator removed this user: nothing reconnects, and the server is
    // not left to disconnect a client that stays.
    m_kicked = true;
    m_reconnecting = false;
    m_retry.stop();
    m_connection->close();
    setOfflineReason(kKicked);
    m_ctx.state->setConnection(ConnectionState::Lost);
}

void ConnectionController::scheduleRetry()
{
    if (m_kicked)
        return;
    setOfflineReason(kReconnecting);
    m_retry.start(m_backoff.next());
}

void ConnectionController::setOfflineReason(const QString& reason)
{
    if (reason == m_offlineReason)
        return;
    m_offlineReason = reason;
    emit offlineReasonChanged(reason);
}

} // namespace lirune::client
