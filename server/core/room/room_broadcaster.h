#pragma once
// What the playback and the settings tell the room: the few sends and the
// broadcast values they need, without the dispatcher's handlers behind them.
// RoomDispatcher is the real one; tests record what arrives.
#include <QString>

#include "protocol/message.h"

namespace lirune::server {

class RoomBroadcaster {
public:
    virtual ~RoomBroadcaster() = default;

    // A block of protocol/outgoing.h to every member.
    virtual void broadcast(PackedBlock block) = 0;
    // "歌曲进度" and "歌曲时间": sent only when the value changes.
    virtual void setProgressValue(const QString& value) = 0;
    virtual void setTimeValue(const QString& value) = 0;
    // A song starts while its row still counts: "歌曲剩余不足" when four rows wait.
    virtual void warnIfQueueRunsLow() = 0;
    // The queue changed: its list to every member, and the caption.
    virtual void BroadcastQueue() = 0;
    virtual void updateQueueCaption() = 0;
    // How many are in the room, as the group line tells it.
    virtual int memberCount() const = 0;
};

} // namespace lirune::server
