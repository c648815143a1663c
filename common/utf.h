#pragma once
// UTF-8 <-> UTF-16 code units, for the rules defined on JavaScript strings.
#include <string>
#include <string_view>

namespace lirune {

// Appends the UTF-8 form of code point `cp` (surrogates become U+FFFD).
void appendUtf8(std::string& out, char32_t cp);

// Invalid UTF-8 sequences become U+FFFD, one per bad byte run.
std::u16string utf8ToUtf16(std::string_view utf8);

// Surrogate pairs are joined; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view units);

} // namespace lirune
