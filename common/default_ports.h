#pragma once
// The ports the programs use unless told otherwise.

namespace lirune::ports {

inline constexpr int kRoom = 800;     // the room's message channel
inline constexpr int kCatalog = 3000; // the catalogue's HTTP API
inline constexpr int kWeb = 8080;     // the web page guests join with

} // namespace lirune::ports
