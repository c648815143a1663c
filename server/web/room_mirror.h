#pragma once
// What a page shows of the room, kept from the room's own protocol messages:
// each message becomes one JSON event for the pages, and the latest of each
// kind is kept so a page that (re)connects starts from the whole picture.
// It never holds more than the messages it was given; a member's mirror sees
// what that member's client would, the room display's what everyone sees.
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <deque>
#include <string_view>

#include "protocol/message_table.h"

namespace lirune::server {

// One message of the room (read against the message table, or command and
// payload as on the wire) as a page event; an empty object when pages show
// nothing of it.
QJsonObject eventFromMessage(const proto::DecodedMessage& message);
QJsonObject eventFromMessage(std::string_view command, std::string_view payload);

class RoomMirror {
public:
    struct Limits {
        int chatLines = 80;
        qsizetype chatBytes = 2 * 1024 * 1024; // pictures make lines heavy
    };
    RoomMirror() = default;
    explicit RoomMirror(Limits limits) : m_limits(limits) {}

    // Keeps what the event changes; returns it for passing on.
    const QJsonObject& apply(const QJsonObject& event);

    // {"t":"state", ...}: everything kept, chat lines oldest first.
    QJsonObject state() const;

    bool banned() const { return m_banned; }
    bool skipAllowed() const { return m_skipAllowed; }
    int intervalSeconds() const { return m_intervalSeconds; }
    QStringList onlineNames() const;
    void setGroupName(const QString& name) { m_group = name; }
    const QString& groupName() const { return m_group; }

private:
    Limits m_limits;
    QJsonObject m_now;
    QString m_lyric;
    double m_progress = 0;
    QString m_time = QStringLiteral("00:00/00:00");
    QJsonArray m_users;
    QJsonArray m_queue;
    QString m_group;
    bool m_skipAllowed = false;
    bool m_banned = false;
    int m_intervalSeconds = 0;
    std::deque<QJsonObject> m_chat;
    std::deque<qsizetype> m_chatSizes;
    qsizetype m_chatBytes = 0;
};

} // namespace lirune::server
