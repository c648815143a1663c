#include "server/core/config/channel_limits.h"

namespace lirune::server {

namespace {
// The channel's wrapper ("<MsgCCCC>N</MsgCCCC>") rides on top of a message.
constexpr std::size_t kWrapperRoom = 64;
} // namespace

std::size_t channelMessageSize(std::size_t bytes)
{
    return bytes + kWrapperRoom;
}

std::size_t maxMessageBytes(const ChannelOptions& options)
{
    return options.maxMessageSize > kWrapperRoom ? options.maxMessageSize - kWrapperRoom : options.maxMessageSize;
}

} // namespace lirune::server
