/*
 * Builds request addresses for the catalogue service, fetches each answer as one text, and cuts
 * fields out of it between literal markers instead of parsing JSON. Each public MusicApi operation
 * chains a URL builder, fetchText and a free cut function. The cut functions work on text alone,
 * so they can also run on a saved answer. Lists cut by AllTextsBetween are paired purely by
 * position: record i takes piece i of every list. Both base addresses are trimmed of trailing
 * slashes once, in the constructor, and are only read after that.
 */
#include "musicapi.h"

#include <algorithm>

#include "http.h"
#include "string_util.h"
#include "text.h"

namespace lirune {

// The space goes in only when the text built so far is non-empty. So {"", "B"} gives "B", {"A",
// "B"} gives "A B", and an empty list gives an empty text.
std::string JoinArtists(const std::vector<std::string>& names)
{
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty())
            joined += ' ';
        joined += name;
    }
    return joined;
}

namespace {

// The artists text of the names cut from an answer, each decoded first.
std::string joinCutArtists(std::vector<std::string> names)
{
    for (std::string& name : names)
        name = decodeJsonText(name);
    return JoinArtists(names);
}

} // namespace

std::vector<SongInfo> cutSearchSongs(std::string_view text)
{
    std::vector<std::string> names = AllTextsBetween(text, "\"duration\":", "artists\"");
    std::vector<std::string> artistSegments = AllTextsBetween(text, "\"artists\":", ",\"album\"");
    std::vector<std::string> albums = AllTextsBetween(text, "\"album\":", ",\"duration\"");
    std::vector<std::string> ids = AllTextsBetween(text, "\"duration\":", ",\"artists\"");
    // The first song has no "duration" before it; each later segment runs from
    // one song's duration to the next song's artists.
    const std::string first = TextBetween(text, "songs", "artists");
    // Putting the leading piece in front of both lists makes names[i] and ids[i] belong to the
    // same song as artistSegments[i] and albums[i].
    names.insert(names.begin(), first);
    ids.insert(ids.begin(), first);

    // With three songs but one truncated album field, albums has two pieces and only two songs
    // come back.
    const std::size_t count = std::min({artistSegments.size(), names.size(), albums.size(), ids.size()});
    std::vector<SongInfo> songs;
    songs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        SongInfo song;
        song.name = decodeJsonText(TextBetween(names[i], ",\"name\":\"", "\",\""));
        // One artists segment holds all of a song's artists. Each name ends where its picUrl key
        // begins, giving one name per artist.
        song.artists = joinCutArtists(AllTextsBetween(artistSegments[i], "name\":\"", "\",\"picUrl\""));
        song.album = decodeJsonText(TextBetween(albums[i], "\"name\":\"", "\",\"artist\""));
        // The id stays raw text and is not decoded.
        song.id = TextBetween(ids[i], "\"id\":", ",\"name\"");
        songs.push_back(std::move(song));
    }
    return songs;
}

std::string cutSongUrl(std::string_view text)
{
    return decodeJsonText(TextBetween(text, ",\"url\":\"", "\",\"br\":"));
}

std::string cutCoverUrl(std::string_view text)
{
    // picUrl is looked for only inside the "al" album object, so a picUrl elsewhere in the answer
    // is not taken.
    const std::string album = TextBetween(text, ",\"al\":", ",\"dt\":");
    return decodeJsonText(TextBetween(album, "\",\"picUrl\":\"", "\",\"tns\":"));
}

std::vector<PlaylistCard> cutTopPlaylists(std::string_view text)
{
    const std::vector<std::string> covers = AllTextsBetween(text, "\"coverImgUrl\":\"", "\",\"coverImgId\"");
    const std::vector<std::string> names = AllTextsBetween(text, "\"name\":\"", "\",\"id\"");
    const std::vector<std::string> ids = AllTextsBetween(text, "\"id\":", ",\"trackNumberUpdateTime\"");
    const std::size_t count = std::min({covers.size(), names.size(), ids.size()});
    std::vector<PlaylistCard> cards;
    cards.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        cards.push_back({decodeJsonText(covers[i]), decodeJsonText(names[i]), ids[i]});
    return cards;
}

std::string cutDefaultKeyword(std::string_view text)
{
    return decodeJsonText(TextBetween(text, "realkeyword\":\"", "\",\"searchType"));
}

PlaylistDetail cutPlaylistDetail(std::string_view text, std::string_view playlistId, std::string_view pageBase)
{
    PlaylistDetail detail;
    // An empty answer returns an all-empty detail, without even the page link.
    if (text.empty())
        return detail;
    // Song fields are cut only from the tracks section, so the playlist's own name and id outside
    // it are not taken as songs.
    const std::string tracks = TextBetween(text, "\"tracks\":", "\"trackIds\":");
    const std::vector<std::string> names = AllTextsBetween(tracks, "{\"name\":\"", "\",\"id\"");
    const std::vector<std::string> artistSegments = AllTextsBetween(tracks, "\"ar\":[", ",\"alia\":");
    const std::vector<std::string> albums = AllTextsBetween(tracks, "\"al\":", ",\"dt\":");
    const std::vector<std::string> ids = AllTextsBetween(tracks, "\",\"id\":", ",\"pst\":");

    detail.pageLink = std::string(pageBase) + "/#/playlist?id=" + std::string(playlistId);
    const std::string info = TextBetween(text, "\"trackNumberUpdateTime\":", "\"shareCount\"");
    // The description is cut up to the next ,"name" key and then shortened before the first "," so
    // it ends at its own closing quote.
    detail.description = decodeJsonText(TextBefore(TextBetween(info, "description\":\"", ",\"name\""), "\",\""));
    // The description's line breaks are dropped, not replaced.
    replaceAll(detail.description, "\n", "");
    detail.nameLine = decodeJsonText(TextBetween(info, "name\":\"", "\",\"id\":"));

    const std::size_t count = std::min({artistSegments.size(), names.size(), albums.size(), ids.size()});
    detail.songs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        SongInfo song;
        song.name = decodeJsonText(names[i]);
        // Playlist artist names end at a "tns" key, not at "picUrl" as in search answers.
        song.artists = joinCutArtists(AllTextsBetween(artistSegments[i], "name\":\"", "\",\"tns\""));
        song.album = decodeJsonText(TextBetween(albums[i], "name\":\"", "\",\"picUrl\""));
        song.id = ids[i];
        detail.songs.push_back(std::move(song));
    }
    return detail;
}

MusicApi::MusicApi(std::string baseUrl, std::string pageBase)
    : m_base(std::move(baseUrl)), m_pageBase(std::move(pageBase))
{
    while (!m_base.empty() && m_base.back() == '/')
        m_base.pop_back();
    // The base is copied only after it is trimmed; the second loop still trims a pageBase given by
    // the caller.
    if (m_pageBase.empty())
        m_pageBase = m_base;
    while (!m_pageBase.empty() && m_pageBase.back() == '/')
        m_pageBase.pop_back();
}

std::string MusicApi::fetchText(const std::string& url) const
{
    return responseText(HttpRequest(url));
}

std::string MusicApi::searchUrl(std::string_view keywords, int offset) const
{
    // The keywords are URL-encoded; the offset is sent as given and the page size is fixed at 30.
    return m_base + "/search?keywords=" + UrlEncode(keywords, true, true) + "&limit=30&offset=" + std::to_string(offset);
}

std::string MusicApi::songUrlUrl(std::string_view songId, std::string_view bitrate) const
{
    return m_base + "/song/url?id=" + std::string(songId) + "&br=" + std::string(bitrate);
}

std::string MusicApi::songDetailUrl(std::string_view songId) const
{
    return m_base + "/song/detail?ids=" + std::string(songId);
}

std::string MusicApi::topPlaylistsUrl(std::string_view category, int offset) const
{
    // Eight playlists per page, ordered hot; the category is URL-encoded.
    return m_base + "/top/playlist?limit=8&offset=" + std::to_string(offset) +
           "&order=hot&cat=" + UrlEncode(category, true, true);
}

std::string MusicApi::defaultKeywordUrl() const
{
    return m_base + "/search/default";
}

std::string MusicApi::playlistDetailUrl(std::string_view playlistId) const
{
    return m_base + "/playlist/detail?id=" + std::string(playlistId);
}

std::vector<SongInfo> MusicApi::SearchSongs(std::string_view keywords, int offset) const
{
    return cutSearchSongs(fetchText(searchUrl(keywords, offset)));
}

std::string MusicApi::GetSongUrl(std::string_view songId, std::string_view bitrate) const
{
    return cutSongUrl(GetSongUrlAnswer(songId, bitrate));
}

std::string MusicApi::GetSongUrlAnswer(std::string_view songId, std::string_view bitrate) const
{
    return fetchText(songUrlUrl(songId, bitrate));
}

Bytes MusicApi::GetSongCover(std::string_view songId) const
{
    const std::string pictureUrl = cutCoverUrl(fetchText(songDetailUrl(songId)));
    if (pictureUrl.empty())
        return {}; // a GET of an empty address fetches nothing
    return HttpGetBytes(pictureUrl);
}

TopPlaylists MusicApi::GetTopPlaylists(std::string_view category, int offset) const
{
    const std::string text = fetchText(topPlaylistsUrl(category, offset));
    // emptyResponse is true when the fetch gave no text. more stays true unless the literal
    // "more":false appears, so an empty answer reports more = true with no cards.
    return {cutTopPlaylists(text), text.empty(), text.find("\"more\":false") == std::string::npos};
}

std::string MusicApi::GetDefaultKeyword() const
{
    return cutDefaultKeyword(fetchText(defaultKeywordUrl()));
}

PlaylistDetail MusicApi::GetPlaylistDetail(std::string_view playlistId) const
{
    // Passes the trimmed page base so the link gets a single slash before "/#".
    return cutPlaylistDetail(fetchText(playlistDetailUrl(playlistId)), playlistId, m_pageBase);
}

} // namespace lirune
