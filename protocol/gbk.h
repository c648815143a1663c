#pragma once
// Conversion between UTF-8 (inside the programs) and the text of the wire and
// the settings files. That text is GB18030: every character GBK (code page
// 936) has keeps exactly its GBK bytes, so peers and files that only know GBK
// see no change, and every other character (Korean, emoji, rare Han
// characters) travels as a four-byte sequence instead of being lost. The
// names keep saying GBK because that is what the bytes are for all the texts
// the room ever used.
#include <string>
#include <string_view>

namespace lirune {

// UTF-8 to the wire's text. Invalid UTF-8 bytes become '?'. Never fails.
std::string utf8ToGbk(std::string_view utf8);

// The wire's text to UTF-8. Invalid bytes become U+FFFD. Never fails.
std::string gbkToUtf8(std::string_view gbk);

// The text of received bytes: ends at the first zero byte, if any.
std::string_view textOf(std::string_view bytes);

} // namespace lirune
