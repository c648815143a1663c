#pragma once
// The command words of both directions and the fixed payload texts, as the
// GBK bytes that travel on the wire. Generated once from the UTF-8 names in
// the comments; the dispatcher and the client's handler compare against these.
#include <string>
#include <string_view>

#include "message_table.h"

namespace lirune::cmd {

// Client to server.
inline constexpr std::string_view kUserJoin = "\xD3\xC3\xBB\xA7\xBC\xD3\xC8\xEB"; // 用户加入: nickname, IPv4 address
inline constexpr std::string_view kNameChange = "\xD0\xD5\xC3\xFB\xB1\xE4\xB8\xFC"; // 姓名变更: one text: the new nickname
inline constexpr std::string_view kSendText = "\xB7\xA2\xCB\xCD\xD0\xC5\xCF\xA2"; // 发送信息: avatar URL, nickname, chat text
inline constexpr std::string_view kSendPicture = "\xB7\xA2\xCB\xCD\xCD\xBC\xC6\xAC"; // 发送图片: avatar URL, nickname, picture as Base64
inline constexpr std::string_view kSendPictureEmoticon = "\xB7\xA2\xCB\xCD\xCD\xBC\xC6\xAC\xB1\xED\xC7\xE9"; // 发送图片表情: avatar URL, nickname, picture URL
inline constexpr std::string_view kRequestSong = "\xB5\xE3\xB2\xA5\xB8\xE8\xC7\xFA"; // 点播歌曲: requester, song name, artists, id, id, id + trailing separator
inline constexpr std::string_view kClientSkip = "\xBF\xCD\xBB\xA7\xB6\xCB\xC7\xD0\xB8\xE8"; // 客户端切歌: one text: the sender's nickname
inline constexpr std::string_view kVoiceBroadcast = "\xD3\xEF\xD2\xF4\xB2\xA5\xB1\xA8"; // 语音播报: sentence, voice code

// Server to clients.
inline constexpr std::string_view kReceivedText = "\xCA\xD5\xB5\xBD\xD0\xC5\xCF\xA2"; // 收到信息: relay of 发送信息
inline constexpr std::string_view kReceivedPicture = "\xCA\xD5\xB5\xBD\xCD\xBC\xC6\xAC"; // 收到图片: relay of 发送图片
inline constexpr std::string_view kReceivedPictureEmoticon = "\xCA\xD5\xB5\xBD\xCD\xBC\xC6\xAC\xB1\xED\xC7\xE9"; // 收到图片表情: relay of 发送图片表情
inline constexpr std::string_view kOnlineUsers = "\xD4\xDA\xCF\xDF\xD3\xC3\xBB\xA7"; // 在线用户: one text: 在线用户（name|name|）
inline constexpr std::string_view kQueuedSongs = "\xD2\xD1\xB5\xE3\xB8\xE8\xC7\xFA"; // 已点歌曲: one text: song-requester| rows, last first
inline constexpr std::string_view kOnlineCount = "\xD4\xDA\xCF\xDF\xC8\xCB\xCA\xFD"; // 在线人数: one text: connection count
inline constexpr std::string_view kFirstFetch = "\xCA\xD7\xB4\xCE\xBB\xF1\xC8\xA1"; // 首次获取: requester, title, cover reference
inline constexpr std::string_view kRequestInterval = "\xCA\xB1\xBC\xE4\xBC\xE4\xB8\xF4"; // 时间间隔: one text: seconds
inline constexpr std::string_view kSkipButtonShown = "\xC7\xD0\xB8\xE8\xB0\xB4\xC5\xA5\xCF\xD4\xCA\xBE"; // 切歌按钮显示: one text: 真 or 假
inline constexpr std::string_view kGroupNameAndCount = "\xC8\xBA\xC3\xFB\xB3\xC6\xBA\xCD\xC8\xCB\xCA\xFD"; // 群名称和人数: group name, row count
inline constexpr std::string_view kWhoJoined = "\xCB\xAD\xB5\xC7\xC2\xBD\xC1\xCB"; // 谁登陆了: one text: nickname
inline constexpr std::string_view kCurrentQueueRow = "\xB5\xB1\xC7\xB0\xB5\xE3\xB8\xE8\xC1\xD0\xB1\xED"; // 当前点歌列表: one text: song-requester
inline constexpr std::string_view kWhoLeft = "\xCB\xAD\xC0\xEB\xBF\xAA\xC1\xCB"; // 谁离开了: one text: nickname
inline constexpr std::string_view kSongStarted = "\xB8\xE8\xC7\xFA\xB2\xA5\xB7\xC5"; // 歌曲播放: requester, song name, artists, id [+ separator]
inline constexpr std::string_view kRandomSong = "\xCF\xB5\xCD\xB3\xCB\xE6\xBB\xFA"; // 系统随机: 系统随机, song name, artist, cover URL
inline constexpr std::string_view kLyricChanged = "\xB8\xE8\xB4\xCA\xB1\xE4\xB8\xFC"; // 歌词变更: one text: lyric line
inline constexpr std::string_view kSongProgress = "\xB8\xE8\xC7\xFA\xBD\xF8\xB6\xC8"; // 歌曲进度: one text: position on 0..578 or 0..400
inline constexpr std::string_view kSongTime = "\xB8\xE8\xC7\xFA\xCA\xB1\xBC\xE4"; // 歌曲时间: one text: mm:ss | mm:ss
inline constexpr std::string_view kSongsRunningLow = "\xB8\xE8\xC7\xFA\xCA\xA3\xD3\xE0\xB2\xBB\xD7\xE3"; // 歌曲剩余不足: one text: the notice
inline constexpr std::string_view kSkipNotice = "\xC7\xD0\xB8\xE8\xCC\xE1\xCA\xBE"; // 切歌提示: one text: 当前歌曲已被 X 切掉
inline constexpr std::string_view kSkipAllowed = "\xD4\xCA\xD0\xED\xC7\xD0\xB8\xE8"; // 允许切歌: one zero byte
inline constexpr std::string_view kSkipForbidden = "\xBD\xFB\xD6\xB9\xC7\xD0\xB8\xE8"; // 禁止切歌: one zero byte
inline constexpr std::string_view kRequestBanned = "\xBD\xFB\xD6\xB9\xB5\xE3\xB8\xE8"; // 禁止点歌: one zero byte
inline constexpr std::string_view kRequestNormal = "\xD5\xFD\xB3\xA3\xB5\xE3\xB8\xE8"; // 正常点歌: one zero byte
inline constexpr std::string_view kUnload = "\xD0\xB6\xD4\xD8"; // 卸载: one zero byte

// The emoticon families: prefix + N, N = 1..28 in decimal.
inline constexpr std::string_view kSendEmoticonPrefix = "\xB7\xA2\xCB\xCD\xB1\xED\xC7\xE9"; // 发送表情
inline constexpr std::string_view kReceivedEmoticonPrefix = "\xCA\xD5\xB5\xBD\xB1\xED\xC7\xE9"; // 收到表情
inline constexpr int kEmoticonCount = proto::kEmoticonCount;
// The words themselves come from proto::commandWord(id, N).

// Fixed texts.
inline constexpr std::string_view kTrue = "\xD5\xE6"; // 真
inline constexpr std::string_view kFalse = "\xBC\xD9"; // 假
inline constexpr std::string_view kRandomSongWord = "\xCF\xB5\xCD\xB3\xCB\xE6\xBB\xFA"; // 系统随机
inline constexpr std::string_view kNoSongPlaying = "\xB5\xB1\xC7\xB0\xD4\xDD\xCE\xDE\xB2\xA5\xB7\xC5\xB8\xE8\xC7\xFA"; // 当前暂无播放歌曲
inline constexpr std::string_view kSongsRunningLowText = "\xB5\xB1\xC7\xB0\xB5\xE3\xB8\xE8\xC4\xBF\xC2\xBC\xD6\xBB\xCA\xA3" "3\xCA\xD7\xA3\xAC\xC7\xEB\xB5\xE3\xB8\xE8\xA3\xA1"; // 当前点歌目录只剩3首，请点歌！
inline constexpr std::string_view kOnlineUsersOpen = "\xD4\xDA\xCF\xDF\xD3\xC3\xBB\xA7\xA3\xA8"; // 在线用户（
inline constexpr std::string_view kOnlineUsersClose = "\xA3\xA9"; // ）
inline constexpr std::string_view kSkipNoticeHead = "\xB5\xB1\xC7\xB0\xB8\xE8\xC7\xFA\xD2\xD1\xB1\xBB "; // 当前歌曲已被 
inline constexpr std::string_view kSkipNoticeTail = " \xC7\xD0\xB5\xF4"; //  切掉

// The same fixed texts as UTF-8, for code that works on decoded text: the
// server's views and state, the client's handler, the web page. A test pins
// each to its GBK twin above.
namespace utf8 {
inline constexpr std::string_view kTrue = "真";
inline constexpr std::string_view kFalse = "假";
inline constexpr std::string_view kRandomSongWord = "系统随机";
inline constexpr std::string_view kNoSongPlaying = "当前暂无播放歌曲";
inline constexpr std::string_view kSongsRunningLowText = "当前点歌目录只剩3首，请点歌！";
inline constexpr std::string_view kOnlineUsersOpen = "在线用户（";
inline constexpr std::string_view kOnlineUsersClose = "）";
inline constexpr std::string_view kSkipNoticeHead = "当前歌曲已被 ";
inline constexpr std::string_view kSkipNoticeTail = " 切掉";
// The request states of a user row are named by the words that set them.
inline constexpr std::string_view kRequestBanned = "禁止点歌";
inline constexpr std::string_view kRequestNormal = "正常点歌";
} // namespace utf8

// The payload of commands that carry no data.
inline constexpr std::string_view kEmptyPayload{"\0", 1};

// The emoticon number N of a command word of the given family, or 0.
inline int emoticonNumber(std::string_view command, std::string_view prefix)
{
    if (command.size() <= prefix.size() || command.size() > prefix.size() + 2 ||
        command.substr(0, prefix.size()) != prefix)
        return 0;
    int n = 0;
    for (char c : command.substr(prefix.size())) {
        if (c < '0' || c > '9')
            return 0;
        n = n * 10 + (c - '0');
    }
    // No leading zeros: "发送表情01" is not a word of the family.
    if (command[prefix.size()] == '0' || n < 1 || n > kEmoticonCount)
        return 0;
    return n;
}

} // namespace lirune::cmd
