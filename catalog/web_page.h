#pragma once
#include <string>

namespace lirune::catalog {

// The page a browser gets at "/": the playlists, and one playlist's songs
// for "/#/playlist?id=N" (the page link clients open for a playlist).
const std::string& webPage();

} // namespace lirune::catalog
