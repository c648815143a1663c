/*
 * Builds an immutable catalogue from a list of tracks. It derives playlists and radio channels
 * from those tracks, and keeps index maps from ids and category names to vector positions. Lookups
 * return pointers into the Library's own vectors, which stay valid while the shared Library lives.
 */
#include "library.h"

#include "playlist_builder.h"
#include "radio_channels.h"
#include "tag_reader.h"
#include "track_traits.h"

namespace lirune::catalog {

std::shared_ptr<const Library> Library::build(std::vector<Track> tracks, const PlaylistIdFn& playlistId)
{
    auto lib = std::make_shared<Library>();
    lib->m_tracks = std::move(tracks);
    // If two tracks share an id, the later one wins in the index.
    for (size_t i = 0; i < lib->m_tracks.size(); ++i)
        lib->m_trackIndex[lib->m_tracks[i].id] = i;
    lib->m_playlists = buildPlaylists(lib->m_tracks, playlistId);
    for (size_t i = 0; i < lib->m_playlists.size(); ++i) {
        const Playlist& p = lib->m_playlists[i];
        lib->m_playlistIndex[p.id] = i;
        // Every playlist is also listed under kAllCategory, ahead of its own categories.
        lib->m_categories[std::string(kAllCategory)].push_back(i);
        for (const auto& c : p.categories)
            lib->m_categories[c].push_back(i);
    }
    lib->m_radio = buildRadioChannels(lib->m_tracks);
    return lib;
}

const Track* Library::track(int64_t id) const
{
    auto it = m_trackIndex.find(id);
    return it == m_trackIndex.end() ? nullptr : &m_tracks[it->second];
}

const Playlist* Library::playlist(int64_t id) const
{
    auto it = m_playlistIndex.find(id);
    return it == m_playlistIndex.end() ? nullptr : &m_playlists[it->second];
}

std::vector<const Playlist*> Library::playlistsOf(std::string_view category) const
{
    std::vector<const Playlist*> out;
    auto it = m_categories.find(category);
    if (it != m_categories.end())
        for (size_t i : it->second)
            out.push_back(&m_playlists[i]);
    return out;
}

const std::vector<int64_t>* Library::radioChannel(std::string_view channelId) const
{
    auto it = m_radio.find(channelId);
    return it == m_radio.end() ? nullptr : &it->second;
}

// The seed picks a track by modulo. For example, with 10 tracks, seed 14 picks track 4 and, being
// even, returns its first artist unless that is kUnknownArtist; seed 13 picks track 3 and returns
// its title. An empty library gives an empty string.
std::string Library::suggestKeyword(uint64_t seed) const
{
    if (m_tracks.empty())
        return {};
    const Track& t = m_tracks[seed % m_tracks.size()];
    if (!t.artists.empty() && t.artists.front() != kUnknownArtist && seed % 2 == 0)
        return t.artists.front();
    return t.title;
}

} // namespace lirune::catalog
