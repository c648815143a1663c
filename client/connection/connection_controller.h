#pragma once
// ConnectToServer and what follows a connection: the join message, the
// settings drawer's views of a result or a loss, and the connection state in
// ClientState that the features show. After a loss it reconnects by itself
// (ReconnectBackoff), quietly: no box for an attempt that fails. The
// operator's kick ends all of it. Owns the message decoder.
#include <QObject>
#include <QString>
#include <QTimer>

#include "channel_event.h"
#include "reconnect_backoff.h"

namespace lirune::client {

struct ClientContext;
class ServerConnection;
class MessageHandler;

class ConnectionController : public QObject {
    Q_OBJECT
public:
    explicit ConnectionController(ClientContext& context, ChannelOptions options = {}, QObject* parent = nullptr);

    // The connect button (`atStartup` false) or the automatic connection at
    // start-up, which leaves the status text alone.
    void ConnectToServer(bool atStartup);

    ServerConnection* connection() const { return m_connection; }
    MessageHandler* handler() const { return m_handler; }

    // Why the user cannot chat or request now, as the window shows it
    // ("正在重新连接…" while it tries again); empty while connected.
    QString offlineReason() const { return m_offlineReason; }
    // Trying to get back to a server it lost.
    bool isReconnecting() const { return m_reconnecting; }
    // Milliseconds until the next quiet attempt; -1 when none is waiting.
    int nextAttemptInMs() const { return m_retry.isActive() ? m_retry.remainingTime() : -1; }

signals:
    // A connection attempt has ended and the join message has been tried.
    void attemptEnded(bool connected);
    void offlineReasonChanged(const QString& reason);

private:
    void onAttemptFinished(bool connected, const QString& localAddress);
    void onConnectionLost();
    void onKicked();
    void connectNow();
    void scheduleRetry();
    void setOfflineReason(const QString& reason);

    ClientContext& m_ctx;
    ServerConnection* m_connection;
    MessageHandler* m_handler;
    ReconnectBackoff m_backoff;
    QTimer m_retry;
    QString m_offlineReason;
    bool m_reconnecting = false; // from a loss until a connection holds
    bool m_quietAttempt = false; // the attempt in flight is a retry nobody pressed for
    bool m_joined = false;       // the room answered the join of this connection
    bool m_kicked = false;
};

} // namespace lirune::client
