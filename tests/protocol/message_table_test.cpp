/*
 * Checks the command table against the decoder. It makes sure each row's word is unique, that a
 * block built for a row decodes only in that row's direction, that field counts are enforced by
 * the table, and that relay and text payloads keep or cut their bytes as their payload kind says.
 * The local decode helper wraps EncodeMessage and decodeCommand so that a case can give a raw word
 * and payload.
 */
#include <gtest/gtest.h>
#include <set>

#include "commands.h"
#include "gbk.h"
#include "message_table.h"

using namespace lirune;
using namespace lirune::proto;

namespace {

// The field separator as a std::string, so payloads can be built with operator+.
const std::string S(FieldSeparator);

std::optional<DecodedMessage> decode(std::string_view word, std::string_view payload, Direction d)
{
    return decodeCommand(EncodeMessage(word, payload), d);
}

} // namespace

TEST(MessageTable, EveryWordIsUniqueAndEveryCommandRoundTripsInItsOwnDirectionOnly)
{
    std::set<std::string_view> words;
    // Each row gets placeholder fields "f0", "f1", … up to its fieldCount, which the decoded
    // fields must match.
    for (const CommandSpec& spec : commandTable()) {
        SCOPED_TRACE(gbkToUtf8(spec.word));
        EXPECT_TRUE(words.insert(spec.word).second);
        std::vector<std::string> fields;
        for (int i = 0; i < spec.fieldCount; ++i)
            fields.push_back("f" + std::to_string(i));
        std::vector<std::string_view> views(fields.begin(), fields.end());
        // Only the two emoticon commands carry a number in their word. They use 28, the highest
        // number the outgoing tests accept; every other command uses 0, and the decoded emoticon
        // must equal it.
        const int n = spec.id == Command::SendEmoticon || spec.id == Command::ReceivedEmoticon ? 28 : 0;
        const std::string word = commandWord(spec.id, n);
        const PackedBlock block =
            spec.payload == Payload::Empty ? encodeCommand(spec.id, {}, n) : EncodeMessage(word, JoinFields(views));
        const Direction other = spec.direction == Direction::ToServer ? Direction::ToClients : Direction::ToServer;
        // Decoding in the opposite direction must fail, so a word is never accepted from the wrong
        // side.
        EXPECT_FALSE(decodeCommand(block, other));
        const auto d = decodeCommand(block, spec.direction);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->id, spec.id);
        EXPECT_EQ(d->emoticon, n);
        // Relay and Text kinds are not compared field by field here; the third test covers them.
        if (spec.payload == Payload::Fields || spec.payload == Payload::FieldsAnyCount)
            EXPECT_EQ(d->fields, fields);
        if (spec.payload == Payload::Empty)
            EXPECT_EQ(d->payload, std::string(cmd::kEmptyPayload));
    }
}

TEST(MessageTable, FieldCountsAreCheckedOnceByTheTable)
{
    struct Case {
        const char* name;
        std::string_view word;
        std::string payload;
        Direction direction;
        bool accepted;
        size_t fields;
    };
    // Each case gives whether the block is accepted and how many fields it decodes to. Take the
    // first: "a S b S c S S S S" splits into a, b, c and four empty pieces. It is accepted as six
    // fields, so one trailing separator is dropped before counting, while five real fields are
    // refused. Song start drops its trailing separator the same way and gets 4 fields. Join
    // accepts any count, and the chat relay is accepted with no fields split.
    const Case cases[] = {
        {"request with trailing separator", cmd::kRequestSong, "a" + S + "b" + S + "c" + S + S + S + S,
         Direction::ToServer, true, 6},
        {"request with five fields", cmd::kRequestSong, "a" + S + "b" + S + "c" + S + "1" + S + "1",
         Direction::ToServer, false, 0},
        {"voice with two fields", cmd::kVoiceBroadcast, "hi" + S + "1", Direction::ToServer, true, 2},
        {"voice with one field", cmd::kVoiceBroadcast, "hi", Direction::ToServer, false, 0},
        {"join with one field still runs", cmd::kUserJoin, "me", Direction::ToServer, true, 1},
        {"join with three fields still runs", cmd::kUserJoin, "a" + S + "b" + S + "c", Direction::ToServer, true, 3},
        {"first fetch with two fields", cmd::kFirstFetch, S + utf8ToGbk("当前暂无播放歌曲"), Direction::ToClients,
         false, 0},
        {"song start with trailing separator", cmd::kSongStarted, "r" + S + "s" + S + "a" + S + "7" + S,
         Direction::ToClients, true, 4},
        {"chat relay is not counted by the server", cmd::kSendText, "only one", Direction::ToServer, true, 0},
        {"chat with a name holding the separator", cmd::kReceivedText, "u" + S + "a" + S + "b" + S + "t",
         Direction::ToClients, false, 0},
        {"unknown word", "\xCE\xB4\xD6\xAA", "x", Direction::ToServer, false, 0},
        {"emoticon 29 is not of the family",
         std::string_view("\xB7\xA2\xCB\xCD\xB1\xED\xC7\xE9"
                          "29"),
         "a" + S + "b", Direction::ToServer, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto d = decode(c.word, c.payload, c.direction);
        // ASSERT leaves the whole test on the first case whose acceptance differs, so later cases
        // are not reported.
        ASSERT_EQ(bool(d), c.accepted);
        if (d)
            EXPECT_EQ(d->fields.size(), c.fields);
    }
}

TEST(MessageTable, RelaysKeepThePayloadByteForByteAndTextsStopAtTheZeroByte)
{
    // The length argument keeps the embedded zero byte and the "tail" after it in the string.
    const std::string payload = "u" + S + "n" + S + std::string("t\0tail", 6);
    const auto relay = decode(commandWord(Command::SendEmoticon, 7), payload, Direction::ToServer);
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->id, Command::SendEmoticon);
    EXPECT_EQ(relay->emoticon, 7);
    // A relay keeps the whole payload, zero byte and tail included.
    EXPECT_EQ(relay->payload, payload);

    const auto skip = decode(cmd::kClientSkip, std::string("bob\0junk", 8), Direction::ToServer);
    ASSERT_TRUE(skip);
    // A text payload ends at the zero byte, so "junk" is dropped and no fields are split.
    EXPECT_EQ(skip->text, "bob");
    EXPECT_TRUE(skip->fields.empty());

    // Bytes that are not an encoded block decode to nothing.
    EXPECT_FALSE(decodeCommand("not a block", Direction::ToServer));
}
