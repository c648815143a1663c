#pragma once
// Playlists made from the library: all songs, one per category, albums,
// folders, artists, genres and decades, in the order clients are shown them.
#include <vector>

#include "library.h"

namespace lirune::catalog {

std::vector<Playlist> buildPlaylists(const std::vector<Track>& tracks, const Library::PlaylistIdFn& playlistId);

// The ids in a fixed pseudo-random order that depends on `seed` only, so a
// playlist or channel keeps its order from one run to the next.
std::vector<int64_t> stableShuffle(std::vector<int64_t> ids, std::string_view seed);

} // namespace lirune::catalog
