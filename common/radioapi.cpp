/*
 * Wraps the radio service's playlist, song link and song info requests, plus the catalogue's lyric
 * request. Each is one blocking GET whose fields are cut from the answer text between literal
 * markers. RadioSongLink and RadioSongInfo fill different fields of one RadioSongDetails, so a
 * caller may run both on the same object.
 */
#include "radioapi.h"

#include <algorithm>

#include "http.h"
#include "text.h"

namespace lirune {

namespace {

std::string withoutBackslashes(std::string s)
{
    // Drops every backslash, so a JSON-escaped "\/" becomes "/"; any other escape loses its
    // backslash too.
    s.erase(std::remove(s.begin(), s.end(), '\\'), s.end());
    return s;
}

} // namespace

std::vector<std::string> FetchRadioPlaylist(const std::string& base, const std::string& channel)
{
    const std::string body = HttpGetText(base + "/dev/api/?tn=playlist&id=" + channel);
    // Each id runs from "id": to ,"type" and comes back as raw text.
    return AllTextsBetween(body, "\"id\":", ",\"type\"");
}

void RadioSongLink(const std::string& base, const std::string& songId, RadioSongDetails& out)
{
    const std::string body = HttpGetText(base + "/data/music/songlink?songIds=" + songId);
    out.streamUrl.clear();
    out.lyricUrl.clear();
    out.title = UnescapeUnicode(TextBetween(body, "\"songName\":\"", "\",\"artistId\""));
    out.artist = UnescapeUnicode(TextBetween(body, "\"artistName\":\"", "\",\"albumId\""));
    // Escaped slashes in the answer: the addresses are used with plain ones.
    out.lyricUrl = withoutBackslashes(TextBetween(body, "\"lrcLink\":\"", "\",\"time\""));
    out.streamUrl = withoutBackslashes(TextBetween(body, "\"songLink\":\"", "\",\"showLink\""));
    out.linkAnswer = body;
}

void RadioSongInfo(const std::string& base, const std::string& songId, RadioSongDetails& out)
{
    const std::string body = HttpGetText(base + "/data/music/songinfo?songIds=" + songId);
    out.pictureUrl = withoutBackslashes(TextBetween(body, "\"songPicRadio\":\"", "@s"));
}

std::string FetchLyric(const std::string& musicApiBase, std::string_view songId)
{
    // Unlike the radio calls, this one goes through HttpRequest and responseText and returns the
    // lyric undecoded.
    const std::string body = responseText(HttpRequest(musicApiBase + "/lyric?id=" + std::string(songId)));
    return TextBetween(body, ",\"lyric\":\"", "\"},\"klyric\":");
}

} // namespace lirune
