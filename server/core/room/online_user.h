#pragma once
#include <QDateTime>
#include <QString>

#include "protocol/channel_event.h"
#include "protocol/commands.h"

namespace lirune::server {

// Whether a user may request songs.
enum class RequestState { Normal, Banned };

// "正常点歌" or "禁止点歌", as the user list shows it.
inline QString requestStateText(RequestState state)
{
    return QString::fromUtf8(state == RequestState::Banned ? cmd::utf8::kRequestBanned : cmd::utf8::kRequestNormal);
}

// A row of the online-user list.
struct OnlineUser {
    QString nickname;
    QString address; // as the client reported it
    ConnectionHandle handle = 0;
    QString peer; // the address the connection comes from
    QString joinedAt; // "2024-5-3 9:7:5"
    RequestState requestState = RequestState::Normal;
    // Server-side limits (not shown), in monotonic milliseconds; -1 before the first.
    qint64 lastRequestMs = -1; // the last accepted song request
    qint64 lastSpeechMs = -1;  // the last speech request spoken
};

} // namespace lirune::server
