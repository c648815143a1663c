#pragma once
// The picture served for songs and playlists without a cover.
#include <string>

namespace lirune::catalog {

// A 300 x 300 PNG (made once, in memory).
const std::string& defaultCoverPng();

// A 128 x 128 PNG: the avatar of users who have not chosen one.
const std::string& defaultAvatarPng();

} // namespace lirune::catalog
