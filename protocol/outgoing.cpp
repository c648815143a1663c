/*
 * Builds the bytes of each outgoing message from its fields. Text fields go in as UTF-8, are
 * converted once by wire(), and are then encoded against the command table by encodeCommand.
 * Relays skip conversion and wrap the sender's payload, as received, under a command word through
 * EncodeMessage. The two list messages send their rows last first. A message that cannot be built
 * comes back as an empty PackedBlock.
 */
#include "outgoing.h"

#include <array>

#include "commands.h"
#include "gbk.h"

namespace lirune::proto {

namespace {

using enum Command;

// The one place where a text of the programs becomes wire bytes.
std::string wire(std::string_view utf8)
{
    // Every text field passes through here on its way to the encoder, so no field reaches the wire
    // still in UTF-8.
    return utf8ToGbk(utf8);
}

// Converts each text and encodes the fields against the table.
template <std::size_t N>
PackedBlock texts(Command id, const std::array<std::string_view, N>& utf8, int emoticon = 0,
                  bool trailingSeparator = false)
{
    // `bytes` owns the converted strings and `views` points into them, so both arrays must stay
    // alive until encodeCommand has returned; being locals of this call, they do.
    std::array<std::string, N> bytes;
    std::array<std::string_view, N> views;
    for (std::size_t i = 0; i < N; ++i) {
        bytes[i] = wire(utf8[i]);
        views[i] = bytes[i];
    }
    return encodeCommand(id, views, emoticon, trailingSeparator);
}

PackedBlock text(Command id, std::string_view utf8)
{
    // A single-field message is a one-element array of texts with no emoticon and no trailing
    // separator.
    return texts<1>(id, {utf8});
}

PackedBlock empty(Command id)
{
    // A message of its command word alone, with no fields.
    return encodeCommand(id);
}

// A relay carries the sender's payload on unchanged: its fields were not
// counted by the server and the receivers count them.
PackedBlock relay(Command id, std::string_view payload, int emoticon = 0)
{
    // Only the emoticon relay checks the number, against 1..kEmoticonCount; for example, n = 0
    // gives an empty block. The other relays pass 0 and are not checked.
    if (id == ReceivedEmoticon && (emoticon < 1 || emoticon > cmd::kEmoticonCount))
        return {};
    // commandWord merges the id with the emoticon number; the payload is not converted, since it
    // already left the sender in the wire encoding.
    return EncodeMessage(commandWord(id, emoticon), payload);
}

} // namespace

PackedBlock userJoin(std::string_view nickname, std::string_view address)
{
    return texts<2>(UserJoin, {nickname, address});
}

PackedBlock nameChange(std::string_view nickname)
{
    return text(NameChange, nickname);
}

PackedBlock sendText(std::string_view avatarUrl, std::string_view nickname, std::string_view chatText)
{
    return texts<3>(SendText, {avatarUrl, nickname, chatText});
}

PackedBlock sendPicture(std::string_view avatarUrl, std::string_view nickname, std::string_view base64)
{
    return texts<3>(SendPicture, {avatarUrl, nickname, base64});
}

PackedBlock sendPictureEmoticon(std::string_view avatarUrl, std::string_view nickname, std::string_view pictureUrl)
{
    return texts<3>(SendPictureEmoticon, {avatarUrl, nickname, pictureUrl});
}

PackedBlock emoticon(int n, std::string_view avatarUrl, std::string_view nickname)
{
    return texts<2>(SendEmoticon, {avatarUrl, nickname}, n);
}

PackedBlock songRequest(std::string_view requester, std::string_view songName, std::string_view artists,
                        std::string_view songId)
{
    // The 0 is the emoticon slot, unused here; `true` asks for the trailing separator.
    return texts<6>(RequestSong, {requester, songName, artists, songId, songId, songId}, 0, true);
}

PackedBlock clientSkip(std::string_view nickname)
{
    return text(ClientSkip, nickname);
}

PackedBlock voiceBroadcast(std::string_view sentence, std::string_view voiceCode)
{
    return texts<2>(VoiceBroadcast, {sentence, voiceCode});
}

PackedBlock receivedText(std::string_view payload)
{
    return relay(ReceivedText, payload);
}

PackedBlock receivedPicture(std::string_view payload)
{
    return relay(ReceivedPicture, payload);
}

PackedBlock receivedPictureEmoticon(std::string_view payload)
{
    return relay(ReceivedPictureEmoticon, payload);
}

PackedBlock receivedEmoticon(int n, std::string_view payload)
{
    return relay(ReceivedEmoticon, payload, n);
}

PackedBlock relayOf(const DecodedMessage& m)
{
    // Each client "send" command maps to its "received" counterpart; any other id is not relayed
    // and yields an empty block.
    switch (m.id) {
    case SendText:
        return receivedText(m.payload);
    case SendPicture:
        return receivedPicture(m.payload);
    case SendPictureEmoticon:
        return receivedPictureEmoticon(m.payload);
    case SendEmoticon:
        return receivedEmoticon(m.emoticon, m.payload);
    default:
        return {};
    }
}

PackedBlock serverNotice(std::string_view text)
{
    // Empty avatar, then the fixed sender name; all three fields are converted like any other
    // text.
    return texts<3>(ReceivedText, {"", "服务端", text});
}

PackedBlock roomLine(std::string_view groupName, std::string_view text)
{
    return texts<3>(ReceivedText, {"", groupName, text});
}

PackedBlock onlineUsers(std::span<const std::string> namesInListOrder)
{
    std::string s(cmd::utf8::kOnlineUsersOpen);
    // Reverse order: names {A, B} become the open mark, then "B|A|", then the close mark.
    for (auto it = namesInListOrder.rbegin(); it != namesInListOrder.rend(); ++it)
        s.append(*it).append("|");
    s.append(cmd::utf8::kOnlineUsersClose);
    return text(OnlineUsers, s);
}

PackedBlock queuedSongs(std::span<const QueuedSong> rowsInQueueOrder)
{
    std::string s;
    // Reverse order: rows {(s1, r1), (s2, r2)} give "s2-r2|s1-r1|"; an empty span gives the empty
    // text.
    for (auto it = rowsInQueueOrder.rbegin(); it != rowsInQueueOrder.rend(); ++it)
        s.append(it->songName).append("-").append(it->requester).append("|");
    return text(QueuedSongs, s);
}

PackedBlock onlineCount(std::size_t connections)
{
    // The count travels as decimal text, e.g. 12 connections as "12".
    return text(OnlineCount, std::to_string(connections));
}

PackedBlock firstFetch(std::string_view requester, std::string_view title, std::string_view coverRef)
{
    return texts<3>(FirstFetch, {requester, title, coverRef});
}

PackedBlock requestInterval(std::string_view secondsText)
{
    return text(RequestInterval, secondsText);
}

PackedBlock requestInterval(int seconds)
{
    // 30 seconds becomes the text "30" and takes the same path as an operator-written interval.
    return requestInterval(std::to_string(seconds));
}

PackedBlock skipButtonShown(bool shown)
{
    // Fixed true/false words from the command table, not "1"/"0".
    return text(SkipButtonShown, shown ? cmd::utf8::kTrue : cmd::utf8::kFalse);
}

PackedBlock groupNameAndCount(std::string_view groupName, std::size_t onlineRows)
{
    return texts<2>(GroupNameAndCount, {groupName, std::to_string(onlineRows)});
}

PackedBlock whoJoined(std::string_view nickname)
{
    return text(WhoJoined, nickname);
}

PackedBlock currentQueueRow(std::string_view songName, std::string_view requester)
{
    // The song and requester are joined in UTF-8 first, so the conversion sees the whole row.
    return text(CurrentQueueRow, std::string(songName).append("-").append(requester));
}

PackedBlock whoLeft(std::string_view nickname)
{
    return text(WhoLeft, nickname);
}

PackedBlock songStarted(std::string_view requester, std::string_view songName, std::string_view artists,
                        std::string_view coverId, TrailingSeparator trailing)
{
    // The TrailingSeparator enum only becomes encodeCommand's bool here, which keeps call sites
    // explicit.
    return texts<4>(SongStarted, {requester, songName, artists, coverId}, 0, trailing == TrailingSeparator::Yes);
}

PackedBlock randomSong(std::string_view songName, std::string_view artist, std::string_view coverUrl)
{
    // The fixed word fills the first field, where songStarted puts the requester.
    return texts<4>(RandomSong, {cmd::utf8::kRandomSongWord, songName, artist, coverUrl});
}

PackedBlock lyricChanged(std::string_view line)
{
    return text(LyricChanged, line);
}

PackedBlock songProgress(std::string_view value)
{
    return text(SongProgress, value);
}

PackedBlock songTime(std::string_view timeText)
{
    return text(SongTime, timeText);
}

PackedBlock songsRunningLow()
{
    return text(SongsRunningLow, cmd::utf8::kSongsRunningLowText);
}

std::string skipNoticeText(std::string_view who)
{
    return std::string(cmd::utf8::kSkipNoticeHead).append(who).append(cmd::utf8::kSkipNoticeTail);
}

std::string skipVoteText(int votes, int needed)
{
    // votes = 2, needed = 3 gives "投票切歌 2/3".
    return "投票切歌 " + std::to_string(votes) + "/" + std::to_string(needed);
}

PackedBlock skipNotice(std::string_view who)
{
    return text(SkipNotice, skipNoticeText(who));
}

PackedBlock skipVoteNotice(int votes, int needed)
{
    return text(SkipNotice, skipVoteText(votes, needed));
}

PackedBlock roomNotice(std::string_view notice)
{
    // Carried under the skip-notice command, so clients display it the same way as skip notices.
    return text(SkipNotice, notice);
}

PackedBlock skipAllowed()
{
    // These flag messages carry no fields, only their command word.
    return empty(SkipAllowed);
}

PackedBlock skipForbidden()
{
    return empty(SkipForbidden);
}

PackedBlock requestBanned()
{
    return empty(RequestBanned);
}

PackedBlock requestNormal()
{
    return empty(RequestNormal);
}

PackedBlock unload()
{
    return empty(Unload);
}

} // namespace lirune::proto
