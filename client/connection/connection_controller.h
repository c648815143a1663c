#pragma once
// ConnectToServer and what follows a connection: the join message, the
// settings drawer's views of a result or a loss, and the connection state in
// ClientState that the features show. Owns the message decoder.
#include <QObject>
#include <QString>

#include "channel_event.h"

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

signals:
    // A connection attempt has ended and the join message has been tried.
    void attemptEnded(bool connected);

private:
    void onAttemptFinished(bool connected, const QString& localAddress);
    void onConnectionLost();

    ClientContext& m_ctx;
    ServerConnection* m_connection;
    MessageHandler* m_handler;
};

} // namespace lirune::client
