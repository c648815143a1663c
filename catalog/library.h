#pragma once
// An immutable snapshot of the indexed library as the request threads see it:
// tracks by id, the generated playlists by category, the radio channels.
// A rescan builds a new snapshot and swaps it in.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "track.h"

namespace lirune::catalog {

struct Playlist {
    int64_t id = 0;
    std::string name;
    std::string description;
    std::vector<std::string> categories;
    std::vector<int64_t> trackIds;
    int64_t coverTrackId = 0; // 0: the default picture
    int64_t updateTime = 0;   // milliseconds since the epoch
};

class Library {
public:
    // Gives each playlist key its lasting id.
    using PlaylistIdFn = std::function<int64_t(const std::string& key)>;

    static std::shared_ptr<const Library> build(std::vector<Track> tracks, const PlaylistIdFn& playlistId);

    const std::vector<Track>& tracks() const { return m_tracks; }
    const Track* track(int64_t id) const;
    const Playlist* playlist(int64_t id) const;

    // The playlists of a category ("全部" is every playlist; a genre name
    // works too), the ones most worth showing first.
    std::vector<const Playlist*> playlistsOf(std::string_view category) const;

    // The song ids of a radio channel; nullptr for an unknown channel id.
    const std::vector<int64_t>* radioChannel(std::string_view channelId) const;

    // A search keyword from the library (an artist or a title); `seed`
    // chooses which.
    std::string suggestKeyword(uint64_t seed) const;

private:
    std::vector<Track> m_tracks;
    std::unordered_map<int64_t, size_t> m_trackIndex;
    std::vector<Playlist> m_playlists;
    std::unordered_map<int64_t, size_t> m_playlistIndex;
    std::map<std::string, std::vector<size_t>, std::less<>> m_categories;
    std::map<std::string, std::vector<int64_t>, std::less<>> m_radio;
};

} // namespace lirune::catalog
