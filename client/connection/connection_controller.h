#pragma once
// ConnectToServer and what follows a connection: the join message, the views
// a result or a loss changes, and the skip button.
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
    // The skip button: "客户端切歌" with the nickname.
    void skipSong();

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
