#pragma once
// One web guest: a member of the room through its own connection to the
// room's message channel, so the room lists it, checks it and relays to it
// exactly as to a desktop client. The browser holds the session's token and
// may come and go; the session outlives short drops.
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <memory>

#include "protocol/client_channel.h"
#include "server/web/rate_limiter.h"
#include "server/web/room_mirror.h"

namespace lirune::server {

class GuestSession : public QObject {
    Q_OBJECT
public:
    enum class State { Joined, Kicked, Lost, Left };

    GuestSession(QString token, QString nickname, QString address, QObject* parent = nullptr);
    ~GuestSession() override;

    // Connects to the room and sends the join; false when the room is
    // unreachable.
    bool join(const std::string& host, quint16 port, const ChannelOptions& channel);
    // Closes the connection: the room sees the member leave.
    void leave();

    bool send(const PackedBlock& block);

    const QString& token() const { return m_token; }
    const QString& nickname() const { return m_nickname; }
    const QString& address() const { return m_address; }
    State state() const { return m_state; }
    const RoomMirror& mirror() const { return m_mirror; }

    // When the page was last heard from: any request, its feed opening, or
    // the beat it sends while it is open.
    qint64 lastHeard = 0;
    qint64 lastRequestMs = -1;
    RateLimiter chatLimiter;
    RateLimiter searchLimiter;

signals:
    // A page event for this guest's feeds (already kept in the mirror).
    void event(const QJsonObject& event);
    // The member is gone from the room: kicked or the connection lost.
    void ended();

private:
    void onMessage(const proto::DecodedMessage& message);
    void onLost();

    QString m_token;
    QString m_nickname;
    QString m_address;
    State m_state = State::Left;
    RoomMirror m_mirror;
    std::unique_ptr<ClientChannel> m_channel;
};

} // namespace lirune::server
