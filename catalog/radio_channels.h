#pragma once
// The radio channels clients can choose, each mapped onto a slice of the
// library: by genre, title words, years or language, or a fixed shuffle of
// everything when the library has no such songs.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "track.h"

namespace lirune::catalog {

struct RadioChannelInfo {
    std::string_view id;
    std::string_view name;
};

const std::vector<RadioChannelInfo>& radioChannelList();

// Channel id to song ids, for every channel of the list.
std::map<std::string, std::vector<int64_t>, std::less<>> buildRadioChannels(const std::vector<Track>& tracks);

} // namespace lirune::catalog
