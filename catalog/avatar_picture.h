#pragma once
// An uploaded avatar decoded and drawn again as a small PNG, so that only a
// real picture is ever stored or served, whatever bytes came with it.
#include <string>
#include <string_view>

namespace lirune::catalog {

// The PNG or JPEG in `bytes` scaled to fit `side` x `side` pixels (never
// enlarged), as a new PNG; empty when the bytes are not a whole picture.
std::string redrawAvatar(std::string_view bytes, int side = 128);

} // namespace lirune::catalog
