/*
 * Writes the radio API's JSON answers as ASCII-only text. Each writer looks its tracks up in the
 * Library and skips ids it does not know. It builds an ordered_json, so keys keep their insertion
 * order, and passes the result through dumpAscii. Audio, cover and lyric addresses are built from
 * the request's base address, using the shared api helpers and lyricFileUrl.
 */
#include "radio_writer.h"


#include <nlohmann/json.hpp>

#include "api_writer.h"
#include "radio_channels.h"

namespace lirune::catalog::radio {
namespace {

using json = nlohmann::ordered_json;

std::string dumpAscii(const json& j)
{
    std::string text = j.dump(-1, ' ', true, json::error_handler_t::replace);
    // '/' and '%' occur only inside strings. "%" is written as an escape too:
    // clients run titles through an unescape that would otherwise decode a
    // literal "%41" in a title.
    std::string out;
    // Leaves room for the longer escapes without reallocating.
    out.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '/')
            out += "\\/";
        else if (c == '%')
            out += "\\u0025";
        else
            out += c;
    }
    return out;
}

std::string joinArtists(const Track& t)
{
    std::string out;
    // Joins artists with a comma and no space, for example "A,B".
    for (const auto& a : t.artists)
        out += (out.empty() ? "" : ",") + a;
    return out;
}

// For size 90 this appends "@s_1,w_90,h_90" to the cover address.
std::string pictureUrl(const std::string& base, int64_t id, int size)
{
    // The size suffix is cut off by clients ("@s" ends the address).
    return api::coverUrl(base, id) + "@s_1,w_" + std::to_string(size) + ",h_" + std::to_string(size);
}

} // namespace

std::string lyricFileUrl(const std::string& base, int64_t trackId)
{
    return base + "/lrc/" + std::to_string(trackId) + ".lrc";
}

std::string playlist(const Library& lib, std::string_view channelId, const std::vector<int64_t>& ids)
{
    std::string name;
    // The loop does not break, so the last matching entry wins. An unknown channel gets an empty
    // name.
    for (const auto& c : radioChannelList())
        if (c.id == channelId)
            name = c.name;
    json songs = json::array();
    for (int64_t id : ids) {
        // Ids missing from the library are skipped. file_duration is in whole seconds, truncated:
        // 215999 ms gives 215.
        const Track* t = lib.track(id);
        if (!t)
            continue;
        // "id" followed by "type": clients collect the ids between these two.
        songs.push_back({{"id", id},
                         {"type", 0},
                         {"title", t->title},
                         {"author", joinArtists(*t)},
                         {"album_title", t->album},
                         {"file_duration", t->durationMs / 1000}});
    }
    // count is the number of songs actually written, which can be fewer than the ids passed in.
    return dumpAscii(
        {{"error_code", 22000},
         {"result", {{"channel", channelId}, {"ch_name", name}, {"count", songs.size()}, {"songlist", songs}}}});
}

std::string songLink(const Library& lib, const std::string& base, const std::vector<int64_t>& ids,
                     const LoudnessOf& loudnessOf)
{
    json list = json::array();
    for (int64_t id : ids) {
        const Track* t = lib.track(id);
        if (!t)
            continue;
        // songId is the number, while queryId and artistId are its decimal text. artistId reuses
        // the song id, and albumId is always 0.
        list.push_back({{"queryId", std::to_string(id)},
                        {"songId", id},
                        {"songName", t->title},
                        {"artistId", std::to_string(id)},
                        {"artistName", joinArtists(*t)},
                        {"albumId", 0},
                        {"albumName", t->album},
                        {"lrcLink", t->hasLyrics ? lyricFileUrl(base, id) : ""},
                        {"time", t->durationMs / 1000},
                        {"linkCode", 22000},
                        {"songLink", api::audioUrl(base, *t)},
                        {"showLink", api::audioUrl(base, *t)},
                        {"format", api::fileType(*t)},
                        {"rate", t->bitrate},
                        {"size", t->size}});
        // Gain and peak are added only when a callback was given and it returns a value for this
        // song.
        if (auto l = loudnessOf ? loudnessOf(id) : std::nullopt) {
            list.back()["gain"] = replayGainOf(*l);
            list.back()["peak"] = linearPeakOf(*l);
        }
    }
    // 22005 replaces 22000 when none of the requested ids were found.
    return dumpAscii({{"errorCode", list.empty() ? 22005 : 22000}, {"data", {{"xcode", ""}, {"songList", list}}}});
}

std::string songInfo(const Library& lib, const std::string& base, const std::vector<int64_t>& ids)
{
    json list = json::array();
    for (int64_t id : ids) {
        const Track* t = lib.track(id);
        if (!t)
            continue;
        list.push_back({{"songId", std::to_string(id)},
                        {"songName", t->title},
                        {"artistName", joinArtists(*t)},
                        {"albumName", t->album},
                        {"songPicSmall", pictureUrl(base, id, 90)},
                        {"songPicBig", pictureUrl(base, id, 150)},
                        {"songPicRadio", pictureUrl(base, id, 300)},
                        {"lrcLink", t->hasLyrics ? lyricFileUrl(base, id) : ""},
                        {"time", t->durationMs / 1000}});
    }
    return dumpAscii({{"errorCode", list.empty() ? 22005 : 22000}, {"data", {{"songList", list}}}});
}

} // namespace lirune::catalog::radio
