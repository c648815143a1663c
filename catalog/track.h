#pragma once
// One indexed audio file as the catalogue keeps it.
#include <cstdint>
#include <string>
#include <vector>

namespace lirune::catalog {

enum class CoverSource { None = 0, Embedded = 1, FolderImage = 2 };

struct Track {
    int64_t id = 0;
    std::string path; // relative to the music folder, as the file system spells it
    int64_t size = 0;
    int64_t mtime = 0;   // nanoseconds
    std::string sideSig; // size and time of the sibling lyric file and folder picture
    std::string title;
    std::vector<std::string> artists;
    std::string album;
    std::string albumArtist;
    std::string genre;
    int year = 0;
    int trackNo = 0;
    int64_t durationMs = 0;
    int bitrate = 0;      // kbit/s
    std::string language; // "zh", "yue", "ja", "ko", "en" (any Latin-script language) or ""
    CoverSource cover = CoverSource::None;
    std::string coverPath; // folder picture, relative to the music folder
    bool hasLyrics = false;
    std::string lyrics; // only filled while scanning
    int64_t added = 0;  // seconds since the epoch of the first scan that saw it
};

// The separator of artist names inside one database column.
inline constexpr char kArtistSeparator = '\x1f';

} // namespace lirune::catalog
