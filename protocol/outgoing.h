#pragma once
// One function per outgoing message, each built on the message table's
// encoder, so a sender names what it says instead of joining words and
// fields by hand. Texts are taken as UTF-8 and converted to the wire
// encoding here, in one place; relays take the payload bytes as they
// arrived. Each returns the packed block, or an empty block when the
// message cannot be built (an emoticon number outside 1..28).
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "message.h"
#include "message_table.h"

namespace lirune::proto {

// Client to server.
PackedBlock userJoin(std::string_view nickname, std::string_view address);
PackedBlock nameChange(std::string_view nickname);
PackedBlock sendText(std::string_view avatarUrl, std::string_view nickname, std::string_view text);
PackedBlock sendPicture(std::string_view avatarUrl, std::string_view nickname, std::string_view base64);
PackedBlock sendPictureEmoticon(std::string_view avatarUrl, std::string_view nickname, std::string_view pictureUrl);
// "发送表情N", N = 1..28.
PackedBlock emoticon(int n, std::string_view avatarUrl, std::string_view nickname);
// "点播歌曲": the song id three times (stream, cover, lyrics) and a trailing
// separator, so an empty id still reads as six fields.
PackedBlock songRequest(std::string_view requester, std::string_view songName, std::string_view artists,
                        std::string_view songId);
PackedBlock clientSkip(std::string_view nickname);
PackedBlock voiceBroadcast(std::string_view sentence, std::string_view voiceCode);

// Server to clients: relays of what a client sent, payload unchanged.
PackedBlock receivedText(std::string_view payload);
PackedBlock receivedPicture(std::string_view payload);
PackedBlock receivedPictureEmoticon(std::string_view payload);
PackedBlock receivedEmoticon(int n, std::string_view payload);
// The relay of a decoded chat message ("发送…" becomes "收到…"); an empty
// block for a message that is not relayed.
PackedBlock relayOf(const DecodedMessage& message);
// A chat line from the server itself to one member: "收到信息" with no
// avatar and the nickname "服务端".
PackedBlock serverNotice(std::string_view text);
// A chat line to one member in the room's name: "收到信息" with no avatar and
// the group name as the sender.
PackedBlock roomLine(std::string_view groupName, std::string_view text);

// Server to clients.
// "在线用户（name|name|）": the names given in list order, sent last first.
PackedBlock onlineUsers(std::span<const std::string> namesInListOrder);
struct QueuedSong {
    std::string_view songName;
    std::string_view requester;
};
// "已点歌曲": "song-requester|" per row, the rows given in queue order and
// sent last first; the empty text for an empty queue.
PackedBlock queuedSongs(std::span<const QueuedSong> rowsInQueueOrder);
PackedBlock onlineCount(std::size_t connections);
// "首次获取": requester, title ("song - artists"), cover reference.
PackedBlock firstFetch(std::string_view requester, std::string_view title, std::string_view coverRef);
// The interval as the operator wrote it, or as a number.
PackedBlock requestInterval(std::string_view secondsText);
PackedBlock requestInterval(int seconds);
PackedBlock skipButtonShown(bool shown); // "真" / "假"
PackedBlock groupNameAndCount(std::string_view groupName, std::size_t onlineRows);
PackedBlock whoJoined(std::string_view nickname);
// One queue row of the snapshot: "song-requester".
PackedBlock currentQueueRow(std::string_view songName, std::string_view requester);
PackedBlock whoLeft(std::string_view nickname);

// "歌曲播放" from a queue row: requester, song name, artists and the row's
// cover id. The request timer and "play now" also send a fifth, empty field,
// which puts a separator after the cover id; the skip path does not.
enum class TrailingSeparator : bool { No, Yes };
PackedBlock songStarted(std::string_view requester, std::string_view songName, std::string_view artists,
                        std::string_view coverId, TrailingSeparator trailing);
// "系统随机": the word 系统随机, song name, artist, cover picture URL.
PackedBlock randomSong(std::string_view songName, std::string_view artist, std::string_view coverUrl);
PackedBlock lyricChanged(std::string_view line);
// The position on the scale of song_start.h, as the progress tick wrote it.
PackedBlock songProgress(std::string_view value);
PackedBlock songTime(std::string_view text); // "mm:ss | mm:ss"
PackedBlock songsRunningLow();               // "当前点歌目录只剩3首，请点歌！"
// "切歌提示" naming who skipped: "当前歌曲已被 X 切掉".
PackedBlock skipNotice(std::string_view who);
// "切歌提示" with the tally of a skip vote: "投票切歌 votes/needed".
PackedBlock skipVoteNotice(int votes, int needed);
// A notice for one client, which shows it as it shows the skip notices (a
// status and a chat line): why the room refused what it sent.
PackedBlock roomNotice(std::string_view text);
// The texts of the two skip notices, for the server's own log and status.
std::string skipNoticeText(std::string_view who);
std::string skipVoteText(int votes, int needed);
PackedBlock skipAllowed();
PackedBlock skipForbidden();
PackedBlock requestBanned();
PackedBlock requestNormal();
PackedBlock unload();

} // namespace lirune::proto
