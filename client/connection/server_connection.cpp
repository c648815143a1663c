#include "server_connection.h"

#include <thread>

#include "client_channel.h"
#include "local_address.h"
#include "message.h"

namespace lirune::client {

ServerConnection::ServerConnection(ChannelOptions options, QObject* parent)
    : QObject(parent), m_options(options), m_delivery(std::make_shared<Delivery<ServerConnection>>(this))
{
    m_lookup = [](const ClientChannel& channel) { return LocalAddress(channel); };
}

ServerConnection::~ServerConnection()
{
    // The worker and the channel's threads may outlive this object.
    m_delivery->cutOff();
    // An attempt still waiting for an answer is not waited for: it owns what
    // it uses, and its result goes nowhere now.
    close();
}

bool ServerConnection::isConnected() const
{
    return m_channel && m_channel->connected();
}

void ServerConnection::connectTo(const QString& address, quint16 port)
{
    close();
    const int generation = ++m_generation;
    m_connecting = true;
    auto delivery = m_delivery;
    const std::string host = address.toStdString();
    const ChannelOptions options = m_options;
    m_held.clear();
    // A thread of its own, left to end by itself: an address that does not
    // answer holds it until the connect time-out, and nobody has to wait.
    std::thread([delivery, generation, host, port, options, lookup = m_lookup] {
        auto channel = std::make_shared<ClientChannel>(options);
        const bool ok = channel->Connect(host, port, [delivery, generation](const ChannelEvent& ev) {
            delivery->post([generation, ev](ServerConnection* self) { self->onEvent(generation, ev); });
        });
        QString local = QStringLiteral("127.0.0.1");
        if (ok)
            local = lookup(*channel);
        else
            channel.reset();
        delivery->post(
            [generation, channel, local](ServerConnection* self) { self->onAttemptDone(generation, channel, local); });
    }).detach();
}

void ServerConnection::onAttemptDone(int generation, std::shared_ptr<ClientChannel> channel,
                                     const QString& localAddress)
{
    if (generation != m_generation)
        return; // superseded; the channel closes as it goes
    m_connecting = false;
    m_channel = std::move(channel);
    emit attemptFinished(m_channel != nullptr, localAddress);
    const std::vector<ChannelEvent> held = std::move(m_held);
    m_held.clear();
    for (const ChannelEvent& event : held)
        onEvent(generation, event);
}

void ServerConnection::onEvent(int generation, const ChannelEvent& event)
{
    if (generation != m_generation)
        return;
    if (m_connecting) {
        m_held.push_back(event);
        return;
    }
    if (event.kind == ChannelEventKind::ConnectionLost) {
        m_channel.reset();
        emit connectionLost();
    } else if (event.kind == ChannelEventKind::Data) {
        emit messageReceived(QByteArray(event.data.data(), qsizetype(event.data.size())));
    }
}

bool ServerConnection::send(const PackedBlock& block)
{
    return m_channel && !block.empty() && m_channel->Send(block);
}

void ServerConnection::close()
{
    ++m_generation; // late events of the old channel are dropped
    m_connecting = false;
    m_held.clear();
    if (m_channel) {
        m_channel->Close();
        m_channel.reset();
    }
}

} // namespace lirune::client
