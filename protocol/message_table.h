#pragma once
// The one table of every message both ends speak: its command word, which
// way it travels, and what its payload holds. Both readers decode a block
// once against it into a command id and checked fields, so a handler never
// compares words or counts fields itself.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "message.h"

namespace lirune::proto {

enum class Command : std::uint8_t {
    // Client to server.
    UserJoin,
    NameChange,
    SendText,
    SendPicture,
    SendPictureEmoticon,
    SendEmoticon, // 发送表情N
    RequestSong,
    ClientSkip,
    VoiceBroadcast,
    // Server to clients.
    ReceivedText,
    ReceivedPicture,
    ReceivedPictureEmoticon,
    ReceivedEmoticon, // 收到表情N
    OnlineUsers,
    QueuedSongs,
    OnlineCount,
    FirstFetch,
    RequestInterval,
    SkipButtonShown,
    GroupNameAndCount,
    WhoJoined,
    CurrentQueueRow,
    WhoLeft,
    SongStarted,
    RandomSong,
    LyricChanged,
    SongProgress,
    SongTime,
    SongsRunningLow,
    SkipNotice,
    SkipAllowed,
    SkipForbidden,
    RequestBanned,
    RequestNormal,
    Unload,
};

// How many numbers each emoticon family has: 发送表情1..28, 收到表情1..28.
inline constexpr int kEmoticonCount = 28;

enum class Direction : std::uint8_t { ToServer, ToClients };

enum class Payload : std::uint8_t {
    Fields,         // cut with SplitFields; a message with another count is ignored
    FieldsAnyCount, // cut, but read whatever the count (the join still runs)
    Relay,          // carried on unchanged and unsplit (fieldCount documents it)
    Text,           // one text, never cut
    Empty,          // one zero byte
};

struct CommandSpec {
    Command id;
    std::string_view word; // GBK; for the emoticon families the prefix
    Direction direction;
    Payload payload;
    int fieldCount = 0; // for Fields, FieldsAnyCount and Relay
};

// Every command, in the order of the enum.
std::span<const CommandSpec> commandTable();
const CommandSpec& specOf(Command id);

// The word of a command; `emoticon` (1..28) completes the two families.
std::string commandWord(Command id, int emoticon = 0);

struct DecodedMessage {
    Command id{};
    int emoticon = 0;                // N of 发送表情N / 收到表情N
    std::vector<std::string> fields; // GBK, for the field payloads
    std::string text;                // GBK, the whole payload as one text
    Bytes payload;                   // as received, for relays
};

// Decodes a block and checks it against the table: a damaged block, a word
// not in the table or of the other direction, and a wrong field count give
// nothing.
std::optional<DecodedMessage> decodeCommand(std::string_view block, Direction direction,
                                            std::size_t maxPlainSize = kDefaultMaxMessageSize);

// The same check on a message already decoded.
std::optional<DecodedMessage> readCommand(Message message, Direction direction);

// Encodes a message of the table: fields joined, or the one zero byte of the
// fields-free commands. The count must be the one the table allows: exactly
// `fieldCount` for the field and relay commands, one for a text, none for
// the empty ones; an emoticon family needs N in 1..28. Anything else gives
// an empty block. `trailingSeparator` puts a separator after the last field
// (the field commands only), as some senders always have.
PackedBlock encodeCommand(Command id, std::span<const std::string_view> fields, int emoticon = 0,
                          bool trailingSeparator = false);
PackedBlock encodeCommand(Command id, std::initializer_list<std::string_view> fields = {}, int emoticon = 0);

} // namespace lirune::proto
