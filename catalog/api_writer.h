#pragma once
// The JSON answers of the music catalogue API and the lyric endpoint.
// Clients cut values out of these texts between fixed markers instead of
// parsing them, so the order of the fields is part of the contract: every
// object is written with its keys in a fixed order, compact, and nothing a
// marker looks for appears anywhere else. Values are UTF-8; quotes and
// backslashes inside them are JSON-escaped, which keeps them from ever
// forming a marker.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library.h"
#include "loudness.h"

namespace lirune::catalog::api {

// `base` is the address the request came to, e.g. "http://192.168.1.5:3000".
std::string audioUrl(const std::string& base, const Track& track);
std::string coverUrl(const std::string& base, int64_t trackId);
std::string fileType(const Track& track); // the file name extension, e.g. "mp3"

std::string search(const Library& lib, const std::vector<int64_t>& ids, bool hasMore);
// A measured song's answer ends with its track gain toward the ReplayGain
// reference in dB and its true peak as a factor ("gain", "peak"), after every
// field a client of the original API cuts.
std::string songUrl(const Library& lib, const std::string& base, int64_t id,
                    const std::optional<Loudness>& loudness = std::nullopt);
std::string songDetail(const Library& lib, const std::string& base, const std::vector<int64_t>& ids);
std::string topPlaylists(const Library& lib, const std::string& base, const std::string& category, size_t limit,
                         size_t offset);
std::string defaultKeyword(const std::string& keyword);
std::string playlistDetail(const Library& lib, const std::string& base, const Playlist* playlist);
std::string lyric(const std::string& lyrics);

} // namespace lirune::catalog::api
