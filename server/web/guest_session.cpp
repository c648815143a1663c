#include "server/web/guest_session.h"

#include "protocol/message_table.h"
#include "protocol/outgoing.h"

namespace lirune::server {

const QJsonObject& BlockEvents::of(const std::shared_ptr<const Bytes>& block)
{
    if (block != m_block) {
        m_block = block;
        const std::optional<proto::DecodedMessage> m = proto::decodeCommand(*block, proto::Direction::ToClients);
        m_event = m ? eventFromMessage(*m) : QJsonObject();
    }
    return m_event;
}

GuestSession::GuestSession(QString token, QString nickname, QString address, BlockEvents& events, QObject* parent)
    : QObject(parent), m_token(std::move(token)), m_nickname(std::move(nickname)), m_address(std::move(address)),
      m_events(events)
{
}

GuestSession::~GuestSession()
{
    // The link must not hand anything to a session that is gone.
    leave();
}

bool GuestSession::join(GuestRoomLink* room)
{
    const std::optional<ConnectionHandle> handle = room ? room->attach(this) : std::nullopt;
    if (!handle)
        return false;
    m_room = room;
    m_handle = *handle;
    m_state = State::Joined;
    // The row's address is the phone's, as a desktop client reports its own.
    return send(proto::userJoin(m_nickname.toStdString(), m_address.toStdString()));
}

void GuestSession::leave()
{
    if (m_room)
        m_room->detach(m_handle);
    m_room = nullptr;
    if (m_state == State::Joined)
        m_state = State::Left;
}

bool GuestSession::send(const PackedBlock& block)
{
    if (m_state != State::Joined || !m_room)
        return false;
    return m_room->deliver(m_handle, block);
}

bool GuestSession::sendRequest(const PackedBlock& block, qint64 nowMs)
{
    m_stampBefore = lastRequestMs;
    m_requestStamp = nowMs;
    lastRequestMs = nowMs;
    return send(block);
}

void GuestSession::received(const std::shared_ptr<const Bytes>& block)
{
    if (m_state != State::Joined)
        return;
    const QJsonObject& e = m_events.of(block);
    if (e.isEmpty())
        return;
    if (e.value("t").toString() == QLatin1String("kicked")) {
        // Obeys the kick as a desktop client does: gone at once, no rejoin.
        m_state = State::Kicked;
        leave();
        emit event(e);
        emit ended();
        return;
    }
    // A line in the room's own name is meant for this guest alone (why a
    // request was refused): the page shows it as its notice, and in the chat.
    if (e.value("t").toString() == QLatin1String("chat") && e.value("kind").toString() == QLatin1String("text") &&
        e.value("avatar").toString().isEmpty() && e.value("nick").toString() == m_mirror.groupName()) {
        const QString text = e.value("text").toString();
        if (lastRequestMs == m_requestStamp)
            lastRequestMs = m_stampBefore;
        emit event(m_mirror.apply(QJsonObject{{"t", "notice"}, {"text", text}, {"line", text}}));
        return;
    }
    emit event(m_mirror.apply(e));
}

void GuestSession::closed()
{
    m_room = nullptr;
    if (m_state != State::Joined)
        return;
    m_state = State::Lost;
    emit event(QJsonObject{{"t", "lost"}});
    emit ended();
}

} // namespace lirune::server
