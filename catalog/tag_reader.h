#pragma once
// Reading an audio file's tags with TagLib.
#include <filesystem>
#include <optional>
#include <string>

#include "loudness.h"
#include "track.h"

namespace lirune::catalog {

inline constexpr const char* kUnknownArtist = "未知歌手";

struct Picture {
    std::string mimeType;
    std::string data;
};

// File name extensions the scan treats as audio (lower case, with the dot).
bool isAudioExtension(const std::filesystem::path& file);

// Fills title, artists, album, album artist, genre, year, track number,
// duration, bitrate, language, embedded lyrics and whether a picture is
// embedded. Returns false with a reason when the file cannot be read as audio.
// A missing title falls back to the file name ("Artist - Title" gives both),
// missing artists to kUnknownArtist.
bool readTrackTags(const std::filesystem::path& file, Track& track, std::string& error);

// The loudness the file's ReplayGain track tags give; nullopt without a gain
// tag. A missing peak tag counts as full scale.
std::optional<Loudness> readReplayGain(const std::filesystem::path& file);

// The embedded picture, preferring the front cover.
std::optional<Picture> readEmbeddedCover(const std::filesystem::path& file);

// The picture's type from its first bytes; empty when it is no picture we know.
std::string sniffPictureType(std::string_view data);

} // namespace lirune::catalog
