/*
 * Keeps one constant array of every command, ordered like Command, and uses it both ways. Decoding
 * unpacks a block and finds its row by word; the two emoticon families match by prefix plus a
 * number. It then rejects the other direction, keeps the payload up to its first zero byte as
 * text, and cuts fields according to the row's payload kind. Encoding checks the field count and
 * the emoticon number against the same row before packing, and any mismatch gives an empty block.
 */
#include "message_table.h"

#include <array>

#include "commands.h"
#include "gbk.h"

namespace lirune::proto {

namespace {

using enum Command;
using enum Payload;
constexpr Direction In = Direction::ToServer;
constexpr Direction Out = Direction::ToClients;

// The rows must stay in the enum's order, because specOf indexes this array by the enum value. A
// new command needs its row at the matching position and the count 35 raised.
constexpr std::array<CommandSpec, 35> kTable = {{
    {UserJoin, cmd::kUserJoin, In, FieldsAnyCount, 2},
    {NameChange, cmd::kNameChange, In, Text},
    {SendText, cmd::kSendText, In, Relay, 3},
    {SendPicture, cmd::kSendPicture, In, Relay, 3},
    {SendPictureEmoticon, cmd::kSendPictureEmoticon, In, Relay, 3},
    {SendEmoticon, cmd::kSendEmoticonPrefix, In, Relay, 2},
    {RequestSong, cmd::kRequestSong, In, Fields, 6},
    {ClientSkip, cmd::kClientSkip, In, Text},
    {VoiceBroadcast, cmd::kVoiceBroadcast, In, Fields, 2},
    {ReceivedText, cmd::kReceivedText, Out, Fields, 3},
    {ReceivedPicture, cmd::kReceivedPicture, Out, Fields, 3},
    {ReceivedPictureEmoticon, cmd::kReceivedPictureEmoticon, Out, Fields, 3},
    {ReceivedEmoticon, cmd::kReceivedEmoticonPrefix, Out, Fields, 2},
    {OnlineUsers, cmd::kOnlineUsers, Out, Text},
    {QueuedSongs, cmd::kQueuedSongs, Out, Text},
    {OnlineCount, cmd::kOnlineCount, Out, Text},
    {FirstFetch, cmd::kFirstFetch, Out, Fields, 3},
    {RequestInterval, cmd::kRequestInterval, Out, Text},
    {SkipButtonShown, cmd::kSkipButtonShown, Out, Text},
    {GroupNameAndCount, cmd::kGroupNameAndCount, Out, Fields, 2},
    {WhoJoined, cmd::kWhoJoined, Out, Text},
    {CurrentQueueRow, cmd::kCurrentQueueRow, Out, Text},
    {WhoLeft, cmd::kWhoLeft, Out, Text},
    {SongStarted, cmd::kSongStarted, Out, Fields, 4},
    {RandomSong, cmd::kRandomSong, Out, Fields, 4},
    {LyricChanged, cmd::kLyricChanged, Out, Text},
    {SongProgress, cmd::kSongProgress, Out, Text},
    {SongTime, cmd::kSongTime, Out, Text},
    {SongsRunningLow, cmd::kSongsRunningLow, Out, Text},
    {SkipNotice, cmd::kSkipNotice, Out, Text},
    {SkipAllowed, cmd::kSkipAllowed, Out, Empty},
    {SkipForbidden, cmd::kSkipForbidden, Out, Empty},
    {RequestBanned, cmd::kRequestBanned, Out, Empty},
    {RequestNormal, cmd::kRequestNormal, Out, Empty},
    {Unload, cmd::kUnload, Out, Empty},
}};

// Evaluated at compile time: row i must carry the command whose enum value is i.
constexpr bool tableInEnumOrder()
{
    for (std::size_t i = 0; i < kTable.size(); ++i)
        if (static_cast<std::size_t>(kTable[i].id) != i)
            return false;
    return true;
}
static_assert(tableInEnumOrder(), "the message table follows the order of Command");
// Together with the order check, a last row of Unload means the table covers every enum value from
// the first to Unload.
static_assert(kTable.back().id == Unload, "every command has a row");

bool isFamily(Command id)
{
    return id == SendEmoticon || id == ReceivedEmoticon;
}

// The row of a command word, and N for the emoticon families.
const CommandSpec* find(std::string_view word, int* emoticon)
{
    // Rows are tried in table order and the first match wins. For a family row, a nonzero result
    // from cmd::emoticonNumber is taken as N.
    for (const CommandSpec& spec : kTable) {
        if (isFamily(spec.id)) {
            if (const int n = cmd::emoticonNumber(word, spec.word)) {
                *emoticon = n;
                return &spec;
            }
        } else if (word == spec.word) {
            return &spec;
        }
    }
    return nullptr;
}

} // namespace

std::span<const CommandSpec> commandTable()
{
    return kTable;
}

const CommandSpec& specOf(Command id)
{
    return kTable[static_cast<std::size_t>(id)];
}

std::string commandWord(Command id, int emoticon)
{
    std::string word(specOf(id).word);
    if (isFamily(id))
        word += std::to_string(emoticon);
    return word;
}

std::optional<DecodedMessage> readCommand(Message message, Direction direction)
{
    if (message.command.empty())
        return std::nullopt;
    DecodedMessage d;
    // find writes d.emoticon only for a family row, so for every other command it stays 0.
    const CommandSpec* spec = find(message.command, &d.emoticon);
    if (!spec || spec->direction != direction)
        return std::nullopt;
    d.id = spec->id;
    // The text stops at the first zero byte, so an Empty command's single zero byte reads as empty
    // text; d.payload below keeps the bytes whole for relays.
    d.text = std::string(textOf(message.payload));
    switch (spec->payload) {
    case Fields:
        d.fields = SplitFields(d.text);
        // For example, a RequestSong with 5 or 7 fields is dropped, since its row asks for exactly
        // 6. A trailing separator adds no field, so it still passes.
        if (static_cast<int>(d.fields.size()) != spec->fieldCount)
            return std::nullopt;
        break;
    case FieldsAnyCount:
        d.fields = SplitFields(d.text);
        break;
    case Relay:
    case Text:
    case Empty:
        break;
    }
    d.payload = std::move(message.payload);
    return d;
}

std::optional<DecodedMessage> decodeCommand(std::string_view block, Direction direction, std::size_t maxPlainSize)
{
    return readCommand(DecodeMessage(block, maxPlainSize), direction);
}

PackedBlock encodeCommand(Command id, std::span<const std::string_view> fields, int emoticon, bool trailingSeparator)
{
    const CommandSpec& spec = specOf(id);
    // N must lie in 1..cmd::kEmoticonCount; outside that range the block is empty, as for a wrong
    // field count.
    if (isFamily(id) && (emoticon < 1 || emoticon > cmd::kEmoticonCount))
        return {};
    const std::size_t count = fields.size();
    switch (spec.payload) {
    case Empty:
        if (count != 0 || trailingSeparator)
            return {};
        return EncodeMessage(commandWord(id, emoticon), cmd::kEmptyPayload);
    case Text:
        if (count != 1 || trailingSeparator)
            return {};
        return EncodeMessage(commandWord(id, emoticon), fields[0]);
    case Fields:
    case FieldsAnyCount:
    case Relay:
        // Encoding demands exactly fieldCount even for FieldsAnyCount, which decoding accepts at
        // any count: UserJoin, for instance, encodes only with 2 fields.
        if (count != static_cast<std::size_t>(spec.fieldCount))
            return {};
        break;
    }
    std::string payload = JoinFields(fields);
    // Empty and Text refuse this flag above. Here one FieldSeparator is appended, which
    // SplitFields on the reading side ignores.
    if (trailingSeparator)
        payload += FieldSeparator;
    return EncodeMessage(commandWord(id, emoticon), payload);
}

PackedBlock encodeCommand(Command id, std::initializer_list<std::string_view> fields, int emoticon)
{
    // This overload always passes trailingSeparator as false.
    return encodeCommand(id, std::span<const std::string_view>(fields.begin(), fields.size()), emoticon);
}

} // namespace lirune::proto
