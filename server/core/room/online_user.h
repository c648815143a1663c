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
    QString requestState; // cmd::utf8::kRequestNormal or kRequestBanned
    // Server-side limits (not shown), in monotonic milliseconds; -1 before the first.
    qint64 lastRequestMs = -1; // the last accepted song request
    qint64 lastSpeechMs = -1;  // the last speech request spoken
};

} // namespace lirune::server
