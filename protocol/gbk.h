#pragma once
// Conversion between UTF-8 (inside the programs) and GBK / code page 936
// (on the wire and in the settings files).
#include <string>
#include <string_view>

namespace lirune {

// UTF-8 to GBK. Characters GBK cannot hold and invalid UTF-8 bytes become
// '?'. Never fails.
std::string utf8ToGbk(std::string_view utf8);

// GBK to UTF-8. Invalid GBK bytes become U+FFFD. Never fails.
std::string gbkToUtf8(std::string_view gbk);

// The text of received bytes: ends at the first zero byte, if any.
std::string_view textOf(std::string_view bytes);

} // namespace lirune
