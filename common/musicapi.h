#pragma once
// The client of the music catalogue web API. Responses are never parsed as
// JSON: every value is cut out of the response text between literal markers,
// and the order of the response's fields is part of the contract.
//
// Every operation is a blocking call for a worker thread. A MusicApi is
// immutable after construction, so one object may serve several workers at
// once; each call returns its own results. Texts are UTF-8: what is found
// between the markers with its JSON escapes decoded, so a title shows and
// travels as the catalogue holds it, not as the answer had to write it.
#include <string>
#include <string_view>
#include <vector>

namespace lirune {

using Bytes = std::string;

struct SongInfo {
    std::string name;
    std::string artists; // JoinArtists of the artist names
    std::string album;
    std::string id;      // the decimal id exactly as the response gives it
};

struct PlaylistCard {
    std::string coverUrl;
    std::string name;
    std::string id;
};

struct PlaylistDetail {
    std::string nameLine;
    std::string description;
    std::vector<SongInfo> songs;
    std::string pageLink;
};

struct TopPlaylists {
    std::vector<PlaylistCard> cards;
    bool emptyResponse = false; // the service answered nothing at all
    bool more = true;           // false when the answer says no page follows
};

// The artists text of a song from its (decoded) artist names: joined by single
// spaces, in search results and playlists alike ("林小雨 陈大山", never with a
// space in front).
std::string JoinArtists(const std::vector<std::string>& names);

// The bitrate every caller passes, in bits per second.
inline constexpr std::string_view DefaultBitrate = "320000";

class MusicApi {
public:
    // `baseUrl`: the service address, e.g. "http://127.0.0.1:3000" (a
    // trailing "/" is dropped). `pageBase`: the public web page address that
    // starts a playlist's page link; empty means `baseUrl`.
    explicit MusicApi(std::string baseUrl, std::string pageBase = {});

    const std::string& baseUrl() const { return m_base; }
    const std::string& pageBase() const { return m_pageBase; }

    // One page (at most 30 songs) of the search for `keywords` from `offset`.
    std::vector<SongInfo> SearchSongs(std::string_view keywords, int offset) const;

    // The stream address of a song; empty when it has none.
    std::string GetSongUrl(std::string_view songId, std::string_view bitrate = DefaultBitrate) const;
    // The whole answer GetSongUrl cuts the address from, for the fields after it.
    std::string GetSongUrlAnswer(std::string_view songId, std::string_view bitrate = DefaultBitrate) const;

    // The cover picture's bytes as fetched (not decoded); empty when there is
    // no picture.
    Bytes GetSongCover(std::string_view songId) const;

    // One page (at most 8) of hot playlists of a category.
    TopPlaylists GetTopPlaylists(std::string_view category, int offset) const;

    // The suggested search keyword; empty if none.
    std::string GetDefaultKeyword() const;

    PlaylistDetail GetPlaylistDetail(std::string_view playlistId) const;

    // The request URLs, as the operations above send them.
    std::string searchUrl(std::string_view keywords, int offset) const;
    std::string songUrlUrl(std::string_view songId, std::string_view bitrate) const;
    std::string songDetailUrl(std::string_view songId) const;
    std::string topPlaylistsUrl(std::string_view category, int offset) const;
    std::string defaultKeywordUrl() const;
    std::string playlistDetailUrl(std::string_view playlistId) const;

private:
    std::string fetchText(const std::string& url) const;

    std::string m_base;
    std::string m_pageBase;
};

// The marker cuts of each answer, on the response text (UTF-8). A malformed
// answer whose lists differ in length gives one record per complete set (the
// shortest list decides).
std::vector<SongInfo> cutSearchSongs(std::string_view text);
std::string cutSongUrl(std::string_view text);
std::string cutCoverUrl(std::string_view text);
std::vector<PlaylistCard> cutTopPlaylists(std::string_view text);
std::string cutDefaultKeyword(std::string_view text);
PlaylistDetail cutPlaylistDetail(std::string_view text, std::string_view playlistId, std::string_view pageBase);

} // namespace lirune
