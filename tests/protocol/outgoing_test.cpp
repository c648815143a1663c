/*
 * Tests the typed senders against the command table and the wire. One test builds a block for each
 * command with its sender, decodes it in that command's direction and checks that every table row
 * is covered. Another calls encodeCommand with every field count up to one past the allowed count.
 * A third compares each sender byte for byte with blocks joined by hand through EncodeMessage and
 * JoinFields, and the last checks the song-start notice texts. Senders take UTF-8 while the wire
 * holds GBK, so the helpers convert in both directions.
 */
#include <gtest/gtest.h>
#include <set>

#include "commands.h"
#include "gbk.h"
#include "message_table.h"
#include "outgoing.h"
#include "song_start.h"

using namespace lirune;
using namespace lirune::proto;

namespace {

const std::string S(FieldSeparator);

std::string gbk(std::string_view utf8)
{
    return utf8ToGbk(utf8);
}

// Decoded fields are GBK; converting them back lets them be compared with the UTF-8 expectations.
std::vector<std::string> toUtf8(const std::vector<std::string>& fields)
{
    std::vector<std::string> out;
    for (const std::string& f : fields)
        out.push_back(gbkToUtf8(f));
    return out;
}

// The two commands whose word carries an emoticon number.
bool isFamily(Command id)
{
    return id == Command::SendEmoticon || id == Command::ReceivedEmoticon;
}

} // namespace

// Every command of the table has a typed sender, and what it builds decodes
// in its own direction to the same command and fields.
TEST(Outgoing, EveryCommandOfTheTableDecodesToWhatItsSenderWasGiven)
{
    const std::vector<std::string> names = {"小明", "小红"};
    const QueuedSong rows[] = {{"晴天", "小明"}, {"夜曲", "小红"}};
    struct Case {
        Command id;
        int emoticon;
        PackedBlock block;
        std::vector<std::string> fields; // UTF-8; the one text for a text command
    };
    // Expected fields are what the decoder yields, not what the sender was given. songRequest
    // repeats the id three times to make six fields. serverNotice reads as a ReceivedText with an
    // empty first field and "服务端". onlineUsers and queuedSongs list their rows last first, each
    // followed by "|". randomSong puts "系统随机" in front.
    const Case cases[] = {
        {Command::UserJoin, 0, userJoin("小明", "192.168.1.5"), {"小明", "192.168.1.5"}},
        {Command::NameChange, 0, nameChange("小红"), {"小红"}},
        {Command::SendText, 0, sendText("http://x/a.png", "小明", "你好"), {"http://x/a.png", "小明", "你好"}},
        {Command::SendPicture, 0, sendPicture("http://x/a.png", "小明", "aGk="), {"http://x/a.png", "小明", "aGk="}},
        {Command::SendPictureEmoticon,
         0,
         sendPictureEmoticon("http://x/a.png", "小明", "http://x/e.gif"),
         {"http://x/a.png", "小明", "http://x/e.gif"}},
        {Command::SendEmoticon, 28, emoticon(28, "http://x/a.png", "小明"), {"http://x/a.png", "小明"}},
        {Command::RequestSong,
         0,
         songRequest("小明", "晴天", "周某", "186016"),
         {"小明", "晴天", "周某", "186016", "186016", "186016"}},
        {Command::ClientSkip, 0, clientSkip("小明"), {"小明"}},
        {Command::VoiceBroadcast, 0, voiceBroadcast("小明想对大家说，你好", "3"), {"小明想对大家说，你好", "3"}},
        {Command::ReceivedText, 0, receivedText(gbk("u") + S + gbk("小明") + S + gbk("好")), {"u", "小明", "好"}},
        {Command::ReceivedText, 0, serverNotice("《晴天》无法播放"), {"", "服务端", "《晴天》无法播放"}},
        {Command::ReceivedPicture, 0, receivedPicture("u" + S + "n" + S + "aGk="), {"u", "n", "aGk="}},
        {Command::ReceivedPictureEmoticon, 0, receivedPictureEmoticon("u" + S + "n" + S + "e"), {"u", "n", "e"}},
        {Command::ReceivedEmoticon, 1, receivedEmoticon(1, "u" + S + "n"), {"u", "n"}},
        {Command::OnlineUsers, 0, onlineUsers(names), {"在线用户（小红|小明|）"}},
        {Command::QueuedSongs, 0, queuedSongs(rows), {"夜曲-小红|晴天-小明|"}},
        {Command::OnlineCount, 0, onlineCount(12), {"12"}},
        {Command::FirstFetch, 0, firstFetch("小明", "晴天 - 周某", "186016"), {"小明", "晴天 - 周某", "186016"}},
        {Command::RequestInterval, 0, requestInterval(15), {"15"}},
        {Command::SkipButtonShown, 0, skipButtonShown(true), {"真"}},
        {Command::GroupNameAndCount, 0, groupNameAndCount("周五音乐趴", 3), {"周五音乐趴", "3"}},
        {Command::WhoJoined, 0, whoJoined("小红"), {"小红"}},
        {Command::CurrentQueueRow, 0, currentQueueRow("晴天", "小明"), {"晴天-小明"}},
        {Command::WhoLeft, 0, whoLeft("小红"), {"小红"}},
        {Command::SongStarted,
         0,
         songStarted("小明", "晴天", "周某", "186016", TrailingSeparator::Yes),
         {"小明", "晴天", "周某", "186016"}},
        {Command::RandomSong,
         0,
         randomSong("夜曲", "周某", "http://x/c.jpg"),
         {"系统随机", "夜曲", "周某", "http://x/c.jpg"}},
        {Command::LyricChanged, 0, lyricChanged("故事的小黄花"), {"故事的小黄花"}},
        {Command::SongProgress, 0, songProgress("123.45"), {"123.45"}},
        {Command::SongTime, 0, songTime("01:02 | 03:04"), {"01:02 | 03:04"}},
        {Command::SongsRunningLow, 0, songsRunningLow(), {"当前点歌目录只剩3首，请点歌！"}},
        {Command::SkipNotice, 0, skipNotice("小红"), {"当前歌曲已被 小红 切掉"}},
        {Command::SkipAllowed, 0, skipAllowed(), {}},
        {Command::SkipForbidden, 0, skipForbidden(), {}},
        {Command::RequestBanned, 0, requestBanned(), {}},
        {Command::RequestNormal, 0, requestNormal(), {}},
        {Command::Unload, 0, unload(), {}},
    };
    // Collects each command that has a case, for the coverage check at the end.
    std::set<Command> covered;
    for (const Case& c : cases) {
        const CommandSpec& spec = specOf(c.id);
        SCOPED_TRACE(gbkToUtf8(spec.word));
        covered.insert(c.id);
        const auto d = decodeCommand(c.block, spec.direction);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->id, c.id);
        EXPECT_EQ(d->emoticon, c.emoticon);
        // The payload kind decides how a decoded block is read: Relay keeps the raw payload, so it
        // is split here, and Text yields a single text.
        switch (spec.payload) {
        case Payload::Fields:
        case Payload::FieldsAnyCount:
            EXPECT_EQ(toUtf8(d->fields), c.fields);
            break;
        case Payload::Relay:
            EXPECT_EQ(toUtf8(SplitFields(d->payload)), c.fields);
            break;
        case Payload::Text:
            ASSERT_EQ(c.fields.size(), 1u);
            EXPECT_EQ(gbkToUtf8(d->text), c.fields[0]);
            break;
        case Payload::Empty:
            EXPECT_EQ(d->payload, std::string(cmd::kEmptyPayload));
            break;
        }
    }
    // Each case id is looked up in the table, so an equal size means every row has at least one
    // case.
    EXPECT_EQ(covered.size(), commandTable().size());
}

// The encoder takes exactly the count the table allows and nothing else.
TEST(Outgoing, TheEncoderRefusesAFieldCountTheTableDoesNotAllow)
{
    const std::string_view pool[] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    for (const CommandSpec& spec : commandTable()) {
        SCOPED_TRACE(gbkToUtf8(spec.word));
        // 5 is a valid emoticon number, so only the field count decides whether a family block is
        // built.
        const int n = isFamily(spec.id) ? 5 : 0;
        // Empty allows 0 fields, Text allows 1, and the others allow fieldCount. For a row with
        // fieldCount 3, counts 0 to 4 are tried, and only 3 gives a non-empty block.
        const int allowed = spec.payload == Payload::Empty ? 0 : spec.payload == Payload::Text ? 1 : spec.fieldCount;
        for (int count = 0; count <= allowed + 1; ++count) {
            // Counts are taken from the front of pool.
            const PackedBlock block = encodeCommand(spec.id, std::span(pool, static_cast<std::size_t>(count)), n);
            // An empty block is how the encoder refuses.
            EXPECT_EQ(block.empty(), count != allowed) << count << " fields";
            if (count == allowed) {
                EXPECT_TRUE(decodeCommand(block, spec.direction));
            }
        }
        if (isFamily(spec.id)) {
            // No word outside 1..28 can be built.
            for (int bad : {0, -1, cmd::kEmoticonCount + 1})
                EXPECT_TRUE(encodeCommand(spec.id, std::span(pool, 2), bad).empty()) << bad;
        }
        if (spec.payload == Payload::Text || spec.payload == Payload::Empty) {
            // A trailing separator would change a text; an empty payload has no field to follow.
            EXPECT_TRUE(encodeCommand(spec.id, std::span(pool, static_cast<std::size_t>(allowed)), n, true).empty());
        }
    }
    // The sender wrappers keep the same bounds: 0 and kEmoticonCount + 1 are refused, and
    // kEmoticonCount itself is built.
    EXPECT_TRUE(emoticon(0, "u", "n").empty());
    EXPECT_TRUE(emoticon(cmd::kEmoticonCount + 1, "u", "n").empty());
    EXPECT_TRUE(receivedEmoticon(29, "u" + S + "n").empty());
    EXPECT_FALSE(emoticon(cmd::kEmoticonCount, "u", "n").empty());
}

// The typed senders build the very bytes the hand-joined sends built.
TEST(Outgoing, TheWireIsByteForByteWhatTheHandJoinedSendsBuilt)
{
    const std::string id = "186016";
    // A request: six fields, the id three times, and a trailing separator.
    EXPECT_EQ(songRequest("小明", "晴天", "周某", id),
              EncodeMessage(cmd::kRequestSong, JoinFields({gbk("小明"), gbk("晴天"), gbk("周某"), id, id, id}) + S));
    // An empty id still reads as six fields thanks to that separator.
    const auto emptyId = decodeCommand(songRequest("小明", "晴天", "周某", ""), Direction::ToServer);
    ASSERT_TRUE(emptyId);
    EXPECT_EQ(emptyId->fields.size(), 6u);

    // "歌曲播放" from the columns of a queue row, as the column lists
    // {0,1,2,4,6} (a seventh column no row has) and {0,1,2,4} picked them.
    const std::array<std::string, 6> row = {"小明", "晴天", "周某", "1", "2", "3"};
    auto columns = [&row](std::initializer_list<int> list) {
        std::vector<std::string> fields;
        for (int c : list)
            fields.push_back(c < 6 ? gbk(row[static_cast<size_t>(c)]) : std::string());
        return EncodeMessage(cmd::kSongStarted,
                             JoinFields(std::vector<std::string_view>(fields.begin(), fields.end())));
    };
    // {0,1,2,4,6} joins "小明", "晴天", "周某", "2" and an empty last field. That is the same bytes as
    // four fields plus a trailing separator.
    EXPECT_EQ(songStarted(row[0], row[1], row[2], row[4], TrailingSeparator::Yes), columns({0, 1, 2, 4, 6}));
    EXPECT_EQ(songStarted(row[0], row[1], row[2], row[4], TrailingSeparator::No), columns({0, 1, 2, 4}));

    EXPECT_EQ(randomSong("夜曲", "周某", "http://x/c.jpg"),
              EncodeMessage(cmd::kRandomSong,
                            JoinFields({cmd::kRandomSongWord, gbk("夜曲"), gbk("周某"), gbk("http://x/c.jpg")})));
    // The snapshot with nothing playing: the empty cover reference leaves a
    // trailing separator, as before.
    EXPECT_EQ(firstFetch("", "当前暂无播放歌曲", ""),
              EncodeMessage(cmd::kFirstFetch, JoinFields({"", gbk("当前暂无播放歌曲"), ""})));
    EXPECT_EQ(groupNameAndCount("周五音乐趴", 3),
              EncodeMessage(cmd::kGroupNameAndCount, JoinFields({gbk("周五音乐趴"), "3"})));
    // false is sent as cmd::kFalse, with no separator around it.
    EXPECT_EQ(skipButtonShown(false), EncodeMessage(cmd::kSkipButtonShown, cmd::kFalse));
    // This overload takes the interval as text and sends it unchanged, leading space included.
    EXPECT_EQ(requestInterval(" 15"), EncodeMessage(cmd::kRequestInterval, " 15"));
    EXPECT_EQ(onlineCount(0), EncodeMessage(cmd::kOnlineCount, "0"));
    EXPECT_EQ(songsRunningLow(), EncodeMessage(cmd::kSongsRunningLow, cmd::kSongsRunningLowText));
    EXPECT_EQ(unload(), EncodeMessage(cmd::kUnload, cmd::kEmptyPayload));
    EXPECT_EQ(requestBanned(), EncodeMessage(cmd::kRequestBanned, cmd::kEmptyPayload));

    // The user list, built name by name with the last row first.
    const std::vector<std::string> names = {"A", "小明", "C"};
    std::string list;
    // Each name is put in front, so {"A", "小明", "C"} becomes "C|小明|A|".
    for (const std::string& n : names)
        list = n + "|" + list;
    EXPECT_EQ(onlineUsers(names), EncodeMessage(cmd::kOnlineUsers, gbk(std::string(cmd::utf8::kOnlineUsersOpen) + list +
                                                                       std::string(cmd::utf8::kOnlineUsersClose))));
    // With no users only the opening and closing text remain.
    EXPECT_EQ(onlineUsers({}), EncodeMessage(cmd::kOnlineUsers, gbk("在线用户（）")));
    const QueuedSong rows[] = {{"晴天", "小明"}, {"夜曲", "小红"}};
    EXPECT_EQ(queuedSongs(rows), EncodeMessage(cmd::kQueuedSongs, gbk("夜曲-小红|晴天-小明|")));
    // An empty queue sends an empty payload, with no separator or brackets.
    EXPECT_EQ(queuedSongs({}), EncodeMessage(cmd::kQueuedSongs, ""));

    // Relays keep the payload as it came, fields and all.
    const std::string payload = "u" + S + "n" + S + std::string("t\0tail", 6) + S;
    EXPECT_EQ(receivedEmoticon(7, payload), EncodeMessage(gbk("收到表情7"), payload));
    EXPECT_EQ(receivedText(payload), EncodeMessage(cmd::kReceivedText, payload));
    const auto sent = decodeCommand(EncodeMessage(gbk("发送表情12"), payload), Direction::ToServer);
    ASSERT_TRUE(sent);
    // relayOf turns a decoded send-emoticon 12 into received-emoticon 12 with the same payload.
    EXPECT_EQ(relayOf(*sent), EncodeMessage(gbk("收到表情12"), payload));
    const auto skip = decodeCommand(clientSkip("x"), Direction::ToServer);
    ASSERT_TRUE(skip);
    // ClientSkip has nothing to relay, so relayOf gives an empty block.
    EXPECT_TRUE(relayOf(*skip).empty());

    EXPECT_EQ(skipNotice("小红"), EncodeMessage(cmd::kSkipNotice, std::string(cmd::kSkipNoticeHead) + gbk("小红") +
                                                                      std::string(cmd::kSkipNoticeTail)));
    // The vote notice reuses the skip-notice word with its own text built from the two counts.
    EXPECT_EQ(skipVoteNotice(2, 3), EncodeMessage(cmd::kSkipNotice, gbk("投票切歌 2/3")));
    // A text GBK lacks becomes "?", as the hand-joined sends made it.
    EXPECT_EQ(sendText("u", "이름", "hi"), EncodeMessage(cmd::kSendText, JoinFields({"u", gbk("이름"), "hi"})));
}

TEST(Outgoing, SongStartTextsAreAssembledFromTheirPieces)
{
    // These notices are compared as UTF-8, not as GBK.
    EXPECT_EQ(songStartLine("小明", "晴天", "周某"), "当前播放的歌曲来自 小明 点播的 【晴天 - 周某】");
    EXPECT_EQ(songStartNotice("小明", "晴天"), "当前播放的歌曲来自 小明 点播的 晴天");
    EXPECT_EQ(randomSongNotice("夜曲"), "当前播放的歌曲来自系统随机点播的夜曲");
}
