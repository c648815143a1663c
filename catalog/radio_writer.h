#pragma once
// The JSON answers of the radio API. Like the catalogue answers they are cut
// between fixed markers; these are plain ASCII: non-ASCII characters are
// \u escapes and slashes are escaped as "\/".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library.h"
#include "loudness.h"

namespace lirune::catalog::radio {

std::string playlist(const Library& lib, std::string_view channelId, const std::vector<int64_t>& ids);
// A measured song's entry ends with "gain" and "peak", as the song address
// answer of the catalogue API does.
using LoudnessOf = std::function<std::optional<Loudness>(int64_t trackId)>;
std::string songLink(const Library& lib, const std::string& base, const std::vector<int64_t>& ids,
                     const LoudnessOf& loudnessOf = {});
std::string songInfo(const Library& lib, const std::string& base, const std::vector<int64_t>& ids);

// The address of a song's plain LRC file.
std::string lyricFileUrl(const std::string& base, int64_t trackId);

} // namespace lirune::catalog::radio
