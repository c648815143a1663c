#pragma once
// The picture served for songs and playlists without a cover.
#include <string>

namespace lirune::catalog {

// A 300 x 300 PNG (made once, in memory).
const std::string& defaultCoverPng();

} // namespace lirune::catalog
