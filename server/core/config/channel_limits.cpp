#include "server/core/config/channel_limits.h"

#include <charconv>

namespace lirune::server {

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
// The channel's wrapper ("<MsgCCCC>N</MsgCCCC>") rides on top of a message.
constexpr std::size_t kWrapperRoom = 64;

constexpr ChannelLimitKey kKeys[] = {
    // Bytes queued for one connection beyond which new messages to it are
    // dropped: a client that stops reading costs at most this much.
    {"ConnectionQueueMB", "MB", 64, 1, 4096},
    // A message being written that makes no progress this long closes the
    // connection (a stalled reader).
    {"WriteStallSeconds", "s", 20, 1, 3600},
    // Silence in the middle of an incoming message after which it is dropped.
    {"ReadStallSeconds", "s", 20, 1, 3600},
    // The largest message a client may send.
    {"MaxMessageMB", "MB", 8, 1, 1024},
};

} // namespace

std::span<const ChannelLimitKey> channelLimitKeys()
{
    return kKeys;
}

bool setChannelLimit(ChannelOptions& options, std::string_view key, std::string_view value)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    for (const ChannelLimitKey& k : kKeys) {
        if (k.key != key)
            continue;
        long n = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (ec != std::errc() || end != value.data() + value.size() || n < k.minValue || n > k.maxValue)
            return false;
        if (key == "ConnectionQueueMB")
            options.maxQueuedBytes = static_cast<std::size_t>(n) * kMiB;
        else if (key == "WriteStallSeconds")
            options.writeStallTimeout = std::chrono::seconds(n);
        else if (key == "ReadStallSeconds")
            options.stallTimeout = std::chrono::seconds(n);
        else
            options.maxMessageSize = static_cast<std::size_t>(n) * kMiB + kWrapperRoom;
        return true;
    }
    return false;
}

std::size_t maxMessageBytes(const ChannelOptions& options)
{
    return options.maxMessageSize > kWrapperRoom ? options.maxMessageSize - kWrapperRoom : options.maxMessageSize;
}

} // namespace lirune::server
