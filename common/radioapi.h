#pragma once
// The radio web API and the lyric endpoint of the catalogue: blocking calls
// for worker threads, texts in UTF-8.
#include <string>
#include <string_view>
#include <vector>

namespace lirune {

// What the song link and song info answers give for one song.
struct RadioSongDetails {
    std::string title;
    std::string artist;
    std::string streamUrl;
    std::string lyricUrl;
    std::string pictureUrl;
    std::string linkAnswer; // the song link answer as given, for the fields after these
};

// The song ids of a channel's playlist, in order; empty on failure.
std::vector<std::string> FetchRadioPlaylist(const std::string& radioApiBase, const std::string& channel);
// Fills title, artist, stream and lyric addresses (emptied first).
void RadioSongLink(const std::string& radioApiBase, const std::string& songId, RadioSongDetails& out);
// Fills the picture address, without its size suffix.
void RadioSongInfo(const std::string& radioApiBase, const std::string& songId, RadioSongDetails& out);

// The lyric text of a catalogue song: the raw content of its "lyric" string
// (line ends stay as backslash + "n"); empty on failure.
std::string FetchLyric(const std::string& musicApiBase, std::string_view songId);

} // namespace lirune
