#include "server/web/guest_session.h"

#include "protocol/gbk.h"
#include "protocol/message.h"
#include "protocol/message_table.h"

namespace lirune::server {

GuestSession::GuestSession(QString token, QString nickname, QString address, QObject* parent)
    : QObject(parent), m_token(std::move(token)), m_nickname(std::move(nickname)), m_address(std::move(address))
{
}

GuestSession::~GuestSession()
{
    // The channel's thread posts to this object: stop it before it goes.
    if (m_channel)
        m_channel->Close();
}

bool GuestSession::join(const std::string& host, quint16 port, const ChannelOptions& channel)
{
    m_channel = std::make_unique<ClientChannel>(channel);
    const bool ok = m_channel->Connect(host, port, [this](const ChannelEvent& ev) {
        // Delivery thread: hand the message to this object's thread.
        if (ev.kind == ChannelEventKind::ConnectionLost) {
            QMetaObject::invokeMethod(
                this, [this] { onLost(); }, Qt::QueuedConnection);
            return;
        }
        std::optional<proto::DecodedMessage> m = proto::decodeCommand(ev.data, proto::Direction::ToClients);
        if (!m)
            return;
        QMetaObject::invokeMethod(
            this, [this, m = std::move(*m)] { onMessage(m); }, Qt::QueuedConnection);
    });
    if (!ok)
        return false;
    m_state = State::Joined;
    // The row's address is the phone's, as a desktop client reports its own.
    return send(
        proto::encodeCommand(proto::Command::UserJoin, {utf8ToGbk(m_nickname.toStdString()), m_address.toStdString()}));
}

void GuestSession::leave()
{
    if (m_channel)
        m_channel->Close();
    if (m_state == State::Joined)
        m_state = State::Left;
}

bool GuestSession::send(const PackedBlock& block)
{
    if (m_state != State::Joined)
        return false;
    return m_channel->Send(block);
}

void GuestSession::onMessage(const proto::DecodedMessage& m)
{
    if (m_state != State::Joined)
        return;
    const QJsonObject e = eventFromMessage(m);
    if (e.isEmpty())
        return;
    if (e.value("t").toString() == QLatin1String("kicked")) {
        // Obeys the kick as a desktop client does: gone at once, no rejoin.
        m_state = State::Kicked;
        m_channel->Close();
        emit event(e);
        emit ended();
        return;
    }
    emit event(m_mirror.apply(e));
}

void GuestSession::onLost()
{
    if (m_state != State::Joined)
        return;
    m_state = State::Lost;
    emit event(QJsonObject{{"t", "lost"}});
    emit ended();
}

} // namespace lirune::server
