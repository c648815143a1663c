#pragma once
// The room channel's message limit in the two forms it is used: the wrapped
// size the channel checks and the bare size a client's message may have.
// The limits themselves are sys.ini settings (sys_ini.h).
#include <cstddef>

#include "protocol/channel_event.h"

namespace lirune::server {

// The channel's limit for client messages of at most `bytes`.
std::size_t channelMessageSize(std::size_t bytes);

// The largest message a peer may send, in bytes (the decoder's limit).
std::size_t maxMessageBytes(const ChannelOptions& options);

} // namespace lirune::server
