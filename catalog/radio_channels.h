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

// The channels of the shared channel list, headings left out, in its order.
const std::vector<RadioChannelInfo>& radioChannelList();

// The channel ids the catalogue has a rule for, in the rules' order.
std::vector<std::string_view> radioRuleIds();

// Channel id to song ids, for every channel of the list.
std::map<std::string, std::vector<int64_t>, std::less<>> buildRadioChannels(const std::vector<Track>& tracks);

} // namespace lirune::catalog
