#pragma once
// The per-connection limits of the room's channel as sys.ini settings
// (section [Lirune]): one table of key, unit, default and range.
#include <span>
#include <string>
#include <string_view>

#include "protocol/channel_event.h"

namespace lirune::server {

struct ChannelLimitKey {
    std::string_view key;
    std::string_view unit; // "MB" or "s"
    long defaultValue;
    long minValue;
    long maxValue;
};

std::span<const ChannelLimitKey> channelLimitKeys();

// Sets one limit from its sys.ini text (a whole number in the key's unit);
// false for a key that is not a limit or a value out of its range.
bool setChannelLimit(ChannelOptions& options, std::string_view key, std::string_view value);

// The largest message a peer may send, in bytes (the decoder's limit).
std::size_t maxMessageBytes(const ChannelOptions& options);

} // namespace lirune::server
