#pragma once
// One web guest: a member of the room through the room's guest link, so the
// room lists it, checks it and relays to it exactly as to a desktop client,
// without a socket or a thread of its own. The browser holds the session's
// token and may come and go; the session outlives short drops.
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "server/core/room/guest_room_link.h"
#include "server/web/rate_limiter.h"
#include "server/web/room_mirror.h"

namespace lirune::server {

// The room's blocks as page events. The link hands a block sent to many
// guests to each in turn, so remembering the last one decodes it once and
// lets every guest's mirror share the one event.
class BlockEvents {
public:
    const QJsonObject& of(const std::shared_ptr<const Bytes>& block);

private:
    std::shared_ptr<const Bytes> m_block; // kept, so its address names it
    QJsonObject m_event;
};

class GuestSession : public QObject, public RoomMember {
    Q_OBJECT
public:
    enum class State { Joined, Kicked, Lost, Left };

    GuestSession(QString token, QString nickname, QString address, BlockEvents& events, QObject* parent = nullptr);
    ~GuestSession() override;

    // Takes a place in the room and sends the join; false when the room is
    // not open.
    bool join(GuestRoomLink* room);
    // Gives the place up: the room sees the member leave.
    void leave();

    bool send(const PackedBlock& block);
    // Sends a song request made at `nowMs`, which starts the page's interval
    // unless the room refuses it.
    bool sendRequest(const PackedBlock& block, qint64 nowMs);

    const QString& token() const { return m_token; }
    const QString& nickname() const { return m_nickname; }
    const QString& address() const { return m_address; }
    // The member's connection in the room; 0 before it joined.
    ConnectionHandle handle() const { return m_handle; }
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
    // The member is gone from the room: kicked or its place lost.
    void ended();

private:
    // RoomMember: the room's side.
    void received(const std::shared_ptr<const Bytes>& block) override;
    void closed() override;

    QString m_token;
    QString m_nickname;
    QString m_address;
    BlockEvents& m_events;
    State m_state = State::Left;
    RoomMirror m_mirror;
    // lastRequestMs as the last request sent set it, and as it was before:
    // a request the room refused does not start the page's interval.
    qint64 m_requestStamp = -1;
    qint64 m_stampBefore = -1;
    QPointer<GuestRoomLink> m_room;
    ConnectionHandle m_handle = 0;
};

} // namespace lirune::server
