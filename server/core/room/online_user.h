#pragma once
#include <QDateTime>
#include <QString>

#include "protocol/channel_event.h"

namespace lirune::server {

// A row of the online-user list.
struct OnlineUser {
    QString nickname;
    QString address;
    ConnectionHandle handle = 0;
    QString joinedAt;     // "2024-5-3 9:7:5"
    QString requestState; // "正常点歌" or "禁止点歌"
    // Server-side enforcement state (not shown).
    qint64 lastRequestMs = -1; // monotonic time of the last accepted request
    qint64 kickedAtMs = -1;
};

} // namespace lirune::server
