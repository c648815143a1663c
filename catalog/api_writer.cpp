#include "api_writer.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "text_util.h"

namespace lirune::catalog::api {
namespace {

using json = nlohmann::ordered_json;

std::string dump(const json& j)
{
    // Tag texts were made valid UTF-8 by the scan; replace keeps a stray
    // byte from ever turning an answer into an exception.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

int64_t nameId(const std::string& name)
{
    return name.empty() ? 0 : static_cast<int64_t>(stableHash(name) % 2000000000ULL) + 1;
}

// Milliseconds since the epoch of 1 January of `year` (0 for an unknown year).
int64_t yearStartMs(int year)
{
    if (year <= 0)
        return 0;
    int64_t y = year - 1; // days before 1 January, proleptic Gregorian
    int64_t days = y * 365 + y / 4 - y / 100 + y / 400 - 719162;
    return days * 86400000LL;
}

// Only the fields clients cut, their neighbours, and a few a reader would
// expect: every node costs time when an answer is built.
json searchSong(const Track& t)
{
    json artists = json::array();
    for (const auto& a : t.artists)
        artists.push_back({{"id", nameId(a)}, {"name", a}, {"picUrl", nullptr}});
    std::string albumArtist = !t.albumArtist.empty() ? t.albumArtist : t.artists.empty() ? "" : t.artists.front();
    json album = {{"id", nameId(t.album)},
                  {"name", t.album},
                  {"artist", {{"id", nameId(albumArtist)}, {"name", albumArtist}}},
                  {"publishTime", yearStartMs(t.year)}};
    // Nothing after "duration" may carry an "id" or a "name": the next song's
    // id and name are cut from the text that follows this duration.
    return {{"id", t.id},
            {"name", t.title},
            {"artists", std::move(artists)},
            {"album", std::move(album)},
            {"duration", t.durationMs}};
}

json detailTrack(const Track& t, const std::string& base)
{
    json ar = json::array();
    for (const auto& a : t.artists)
        ar.push_back({{"id", nameId(a)}, {"name", a}, {"tns", json::array()}});
    json al = {{"id", nameId(t.album)}, {"name", t.album}, {"picUrl", coverUrl(base, t.id)}, {"tns", json::array()}};
    return {{"name", t.title},       {"id", t.id},          {"pst", 0},           {"ar", std::move(ar)},
            {"alia", json::array()}, {"al", std::move(al)}, {"dt", t.durationMs}, {"publishTime", yearStartMs(t.year)}};
}

std::string playlistCover(const std::string& base, const Playlist& p)
{
    return coverUrl(base, p.coverTrackId);
}

} // namespace

std::string fileType(const Track& t)
{
    std::string ext = asciiLower(std::filesystem::path(t.path).extension().string());
    return ext.empty() ? std::string() : ext.substr(1);
}

std::string audioUrl(const std::string& base, const Track& track)
{
    std::string ext = fileType(track);
    return base + "/audio/" + std::to_string(track.id) + (ext.empty() ? "" : "." + ext);
}

std::string coverUrl(const std::string& base, int64_t trackId)
{
    return base + "/cover/" + std::to_string(trackId);
}

std::string search(const Library& lib, const std::vector<int64_t>& ids, bool hasMore)
{
    json songs = json::array();
    for (int64_t id : ids)
        if (const Track* t = lib.track(id))
            songs.push_back(searchSong(*t));
    return dump({{"result", {{"songs", std::move(songs)}, {"hasMore", hasMore}}}, {"code", 200}});
}

std::string songUrl(const Library& lib, const std::string& base, int64_t id, const std::optional<Loudness>& loudness)
{
    const Track* t = lib.track(id);
    json entry;
    entry["id"] = id;
    if (t) {
        entry["url"] = audioUrl(base, *t);
        entry["br"] = int64_t{t->bitrate} * 1000;
        entry["size"] = t->size;
    } else {
        // No address: the marker before the address is missing, so clients
        // learn the song cannot be played.
        entry["url"] = nullptr;
        entry["br"] = 0;
        entry["size"] = 0;
    }
    entry["md5"] = nullptr;
    entry["code"] = t ? 200 : 404;
    entry["expi"] = 1200;
    entry["type"] = t ? fileType(*t) : "";
    entry["fee"] = 0;
    entry["payed"] = 0;
    entry["flag"] = 0;
    if (t && loudness) {
        entry["gain"] = replayGainOf(*loudness);
        entry["peak"] = linearPeakOf(*loudness);
    }
    return dump({{"data", json::array({entry})}, {"code", 200}});
}

std::string songDetail(const Library& lib, const std::string& base, const std::vector<int64_t>& ids)
{
    json songs = json::array(), privileges = json::array();
    for (int64_t id : ids) {
        if (const Track* t = lib.track(id)) {
            songs.push_back(detailTrack(*t, base));
            int64_t br = int64_t{t->bitrate} * 1000;
            privileges.push_back({{"id", id}, {"fee", 0}, {"st", 0}, {"pl", br}, {"dl", br}, {"maxbr", br}});
        }
    }
    return dump({{"songs", std::move(songs)}, {"privileges", std::move(privileges)}, {"code", 200}});
}

std::string topPlaylists(const Library& lib, const std::string& base, const std::string& category, size_t limit,
                         size_t offset)
{
    auto all = lib.playlistsOf(category);
    json cards = json::array();
    for (size_t i = offset; i < all.size() && i < offset + limit; ++i) {
        const Playlist& p = *all[i];
        // "name" then "id" then "trackNumberUpdateTime": the names and ids of
        // the cards are cut by these neighbours, over the whole answer.
        cards.push_back({{"name", p.name},
                         {"id", p.id},
                         {"trackNumberUpdateTime", p.updateTime},
                         {"status", 0},
                         {"userId", 0},
                         {"updateTime", p.updateTime},
                         {"trackCount", p.trackIds.size()},
                         {"coverImgUrl", playlistCover(base, p)},
                         {"coverImgId", p.coverTrackId},
                         {"description", p.description},
                         {"tags", p.categories},
                         {"playCount", 0},
                         {"subscribedCount", 0}});
    }
    return dump({{"playlists", std::move(cards)},
                 {"total", all.size()},
                 {"code", 200},
                 {"more", offset + limit < all.size()},
                 {"cat", category}});
}

std::string defaultKeyword(const std::string& keyword)
{
    return dump({{"code", 200},
                 {"message", nullptr},
                 {"data",
                  {{"showKeyword", keyword},
                   {"realkeyword", keyword},
                   {"searchType", 1},
                   {"action", 0},
                   {"alg", "local"},
                   {"gap", 0}}}});
}

std::string playlistDetail(const Library& lib, const std::string& base, const Playlist* p)
{
    if (!p)
        return dump({{"code", 404}, {"message", "歌单不存在"}, {"playlist", nullptr}});
    json tracks = json::array(), trackIds = json::array();
    for (int64_t id : p->trackIds) {
        if (const Track* t = lib.track(id)) {
            tracks.push_back(detailTrack(*t, base));
            trackIds.push_back({{"id", id}, {"v", 1}, {"t", 0}, {"at", p->updateTime}, {"uid", 0}});
        }
    }
    const size_t trackCount = tracks.size();
    // The header is cut between "trackNumberUpdateTime" and "shareCount":
    // description, then another key (its end is found at the next quote-
    // comma-quote), then name followed by id.
    json playlist = {{"trackNumberUpdateTime", p->updateTime},
                     {"description", p->description},
                     {"tags", p->categories},
                     {"name", p->name},
                     {"id", p->id},
                     {"coverImgUrl", playlistCover(base, *p)},
                     {"coverImgId", p->coverTrackId},
                     {"trackCount", trackCount},
                     {"playCount", 0},
                     {"subscribedCount", 0},
                     {"shareCount", 0},
                     {"commentCount", 0},
                     {"tracks", std::move(tracks)},
                     {"trackIds", std::move(trackIds)}};
    return dump(
        {{"code", 200}, {"relatedVideos", nullptr}, {"playlist", std::move(playlist)}, {"privileges", json::array()}});
}

std::string lyric(const std::string& lyrics)
{
    return dump({{"sgc", false},
                 {"sfy", false},
                 {"qfy", false},
                 {"lrc", {{"version", lyrics.empty() ? 0 : 1}, {"lyric", lyrics}}},
                 {"klyric", {{"version", 0}, {"lyric", ""}}},
                 {"tlyric", {{"version", 0}, {"lyric", ""}}},
                 {"code", 200}});
}

} // namespace lirune::catalog::api
