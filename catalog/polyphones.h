#pragma once
// Readings of characters that ICU's Han-Latin does not give: it knows one
// reading per character, and names often use another.
#include <string_view>
#include <vector>

namespace lirune::catalog {

// Every common reading of `c` (toneless, ü written as u), ICU's own included
// or not; empty when the character has only the one ICU gives.
const std::vector<std::string_view>& commonReadings(char32_t c);

} // namespace lirune::catalog
