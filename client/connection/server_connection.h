#pragma once
// The client's connection to the server. Connecting runs on a worker thread
// (it can take seconds); messages arrive on the channel's delivery thread and
// are handed to the GUI thread one by one, in order.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "channel_event.h"
#include "delivery.h"
#include "message.h"

namespace lirune {
class ClientChannel;
}

namespace lirune::client {

class ServerConnection : public QObject {
    Q_OBJECT
public:
    explicit ServerConnection(ChannelOptions options = {}, QObject* parent = nullptr);
    ~ServerConnection() override;

    // How the join message's address is found once connected (on the
    // attempt's worker thread); LocalAddress by default.
    using LocalAddressLookup = std::function<QString(const ClientChannel&)>;
    void setLocalAddressLookup(LocalAddressLookup lookup) { m_lookup = std::move(lookup); }

    // Starts an attempt; a previous connection is closed first.
    // attemptFinished follows on this object's thread.
    void connectTo(const QString& address, quint16 port);
    bool isConnecting() const { return m_connecting; }
    bool isConnected() const;

    // Queues a packed message, as protocol/outgoing.h builds it. False when
    // not connected, or when the message could not be built (empty).
    bool send(const PackedBlock& block);
    void close();

signals:
    // `localAddress` is the text the join message carries.
    void attemptFinished(bool connected, const QString& localAddress);
    void messageReceived(const QByteArray& block);
    void connectionLost();

private:
    void onAttemptDone(int generation, std::shared_ptr<ClientChannel> channel, const QString& localAddress);
    void onEvent(int generation, const ChannelEvent& event);

    ChannelOptions m_options;
    std::shared_ptr<Delivery<ServerConnection>> m_delivery;
    std::shared_ptr<ClientChannel> m_channel;
    LocalAddressLookup m_lookup;
    int m_generation = 0;
    bool m_connecting = false;
    // Events of the connection being attempted that came before the
    // attempt's result: handled after it, so a loss is never followed by
    // "connected".
    std::vector<ChannelEvent> m_held;
};

} // namespace lirune::client
