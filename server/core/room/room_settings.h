#pragma once
// The room's settings as the dispatcher reads them; the server's settings
// calls write them (and broadcast their changes).
#include <QString>
#include <cstddef>

#include "protocol/commands.h"
#include "protocol/message.h"
#include "server/core/room/online_user.h"
#include "server/core/room/queue_rule_settings.h"

namespace lirune::server {

struct RoomSettings {
    QString interval = QStringLiteral("1"); // seconds between two requests of a client
    QString groupName = QStringLiteral("我的群名称");
    bool allowSkip = false;
    bool fairQueue = false;  // requesters take turns
    bool voteSkip = false;   // a client's skip is a vote
    bool randomPlay = false; // radio songs play while the queue is empty
    RequestState newcomerState = RequestState::Normal;
    QueueRuleSettings queueRules;
    // Client speech: one request per connection this often, and so long at most.
    int clientSpeechIntervalMs = 60000;
    int clientSpeechMaxChars = 200;
    // A kicked client still here after this is disconnected.
    int kickGraceMs = 3000;
    // A member's ban and last request outlive its leave this long (by address
    // and name), and a kicked address and name cannot rejoin for this long.
    qint64 leaverRulesMs = 10 * 60 * 1000;
    qint64 kickCooldownMs = 60 * 1000;
    // The largest inflated message a connection may send.
    std::size_t maxMessageBytes = kDefaultMaxMessageSize;
};

} // namespace lirune::server
