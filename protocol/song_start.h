#pragma once
// What a song start means to everyone who shows it: the progress scales of
// "歌曲进度" and the texts shown when "歌曲播放" or "系统随机" arrives. The
// server, the desktop client and the web pages read them from here. UTF-8.
#include <string>
#include <string_view>

namespace lirune::proto {

// "歌曲进度" of a requested song runs from 0 to this: the clients take the
// value as the width in pixels of their progress bar.
inline constexpr int kRequestProgressScale = 578;
// "歌曲进度" during random play runs from 0 to this.
inline constexpr int kRandomProgressScale = 400;

// The chat line of "歌曲播放": head + requester + middle + song + " - " +
// artists + tail.
inline constexpr std::string_view kSongStartLineHead = "当前播放的歌曲来自 ";
inline constexpr std::string_view kSongStartLineMiddle = " 点播的 【";
inline constexpr std::string_view kSongStartLineTail = "】";
// The chat line of "系统随机".
inline constexpr std::string_view kRandomSongLine = "正在进行随机播放！请点播歌曲！";
// The tray notice of "歌曲播放": head + requester + middle + song.
inline constexpr std::string_view kSongStartNoticeHead = "当前播放的歌曲来自 ";
inline constexpr std::string_view kSongStartNoticeMiddle = " 点播的 ";
// The tray notice of "系统随机": head + song.
inline constexpr std::string_view kRandomSongNoticeHead = "当前播放的歌曲来自系统随机点播的";
// Between song and artists in a now-playing title ("首次获取", the line above).
inline constexpr std::string_view kSongTitleSeparator = " - ";

inline std::string songStartLine(std::string_view requester, std::string_view songName, std::string_view artists)
{
    std::string s(kSongStartLineHead);
    s.append(requester).append(kSongStartLineMiddle).append(songName).append(kSongTitleSeparator);
    s.append(artists).append(kSongStartLineTail);
    return s;
}

inline std::string songStartNotice(std::string_view requester, std::string_view songName)
{
    std::string s(kSongStartNoticeHead);
    s.append(requester).append(kSongStartNoticeMiddle).append(songName);
    return s;
}

inline std::string randomSongNotice(std::string_view songName)
{
    return std::string(kRandomSongNoticeHead).append(songName);
}

} // namespace lirune::proto
