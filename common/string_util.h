#pragma once
// Small string routines shared by the text, HTTP and catalogue code.
#include <string>
#include <string_view>
#include <vector>

namespace lirune {

// Every occurrence of `what` (not empty) in `text` replaced by `with`.
void replaceAll(std::string& text, std::string_view what, std::string_view with);

char asciiLower(char c);
std::string asciiLower(std::string_view text);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// `text` without the characters of `chars` at both ends.
std::string_view trimmed(std::string_view text, std::string_view chars = " ");

// Cut at every `separator`; empty pieces are kept.
std::vector<std::string_view> splitAt(std::string_view text, std::string_view separator);

} // namespace lirune
