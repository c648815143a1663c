#pragma once
// The web guests of the room: joining with a nickname, the session tokens
// that carry a guest across reloads and short drops, the limits on what a
// guest may send, and the leave of a guest whose page has been gone longer
// than the drop time-out. Runs on the room's thread: guests are members
// through its guest link.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "common/default_ports.h"
#include "server/core/room/nickname_rule.h"
#include "server/web/guest_session.h"

namespace lirune::server {

class WebGuests : public QObject {
    Q_OBJECT
public:
    struct Options {
        QPointer<GuestRoomLink> room; // where guests take their places
        QString avatarUrl;            // field 1 of what a guest sends
        int dropTimeoutMs = 30000;    // a page gone this long has left the room
        // Each guest costs the room's thread a share of every broadcast and
        // keeps a mirror of the room: the number is bounded all the same.
        int maxGuests = 1000;
        int maxNicknameChars = kMaxNicknameChars;
        int maxTextChars = 500;
        int maxPictureBytes = 104857; // as the desktop client: under 104858 bytes
        int joinsPerMinute = 6;       // per phone address
        double chatBurst = 8;         // messages at once, then...
        double chatPerSecond = 1;     // ...this many a second
        double searchBurst = 6;
        double searchPerSecond = 1;
        std::function<qint64()> clock; // milliseconds; a steady clock when empty
        // Names the room lists now, so a guest cannot take a member's name.
        std::function<QStringList()> onlineNames;
        // The room's own reason to turn this name from this address away (a
        // recent kick); empty when none. Asked before a place is taken, so
        // the page is never told it joined a room that refused it.
        std::function<QString(const QString& nickname, const QString& address)> roomRefusal;
    };

    // A refusal is a text the page shows as it is; empty means done.
    struct Result {
        QString error;
        QString token; // join only
        bool ok() const { return error.isEmpty(); }
    };

    explicit WebGuests(Options options, QObject* parent = nullptr);
    ~WebGuests() override;

    Result join(const QString& nickname, const QString& address);
    // The session of a token, kicked and ended ones included; null if none.
    GuestSession* find(const QString& token) const;
    // The token's guest was kicked, also long after its session is gone: a
    // page that was asleep meanwhile must still learn it, not join again.
    bool wasKicked(const QString& token) const { return m_kicked.contains(token); }
    void leave(const QString& token);

    Result sendText(GuestSession* s, const QString& text);
    Result sendEmoticon(GuestSession* s, int n);
    Result sendPicture(GuestSession* s, const QByteArray& base64);
    // Checks made before the song's address is looked up.
    Result mayRequest(GuestSession* s);
    Result sendRequest(GuestSession* s, const QString& name, const QString& artists, const QString& id);
    Result skip(GuestSession* s);
    Result maySearch(GuestSession* s);

    // The page of a session was heard from.
    void heard(GuestSession* s);
    // Ends sessions whose pages have been silent past the drop time-out, and
    // forgets ended ones after it. Runs every second by itself.
    void sweep();

    void setAvatarUrl(const QString& url) { m_options.avatarUrl = url; }
    int memberCount() const;
    // Done when the session is a member now, else why not.
    Result live(GuestSession* s) const;
    qint64 now() const;

signals:
    void guestEvent(const QString& token, const QJsonObject& event);

private:
    QString nicknameError(const QString& nickname) const;
    void remove(const QString& token);

    Options m_options;
    BlockEvents m_blockEvents;
    QHash<QString, GuestSession*> m_sessions;
    QHash<QString, std::deque<qint64>> m_joins; // per address
    QHash<QString, qint64> m_endedAt;
    QSet<QString> m_kicked;            // tokens of kicked guests whose sessions are gone
    std::deque<QString> m_kickedOrder; // oldest first, so the set stays bounded
    QTimer m_sweep;
};

} // namespace lirune::server
