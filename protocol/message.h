#pragma once
// The message codec: command word + payload, packed as a zlib block.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lirune {

// Raw bytes travel in std::string; every text here is GBK.
using Bytes = std::string;

struct Message {
    std::string command; // never empty for a message that matched anything
    Bytes payload;
};

// "g【*】c" in GBK.
inline constexpr std::string_view FieldSeparator = "g\xA1\xBE*\xA1\xBF" "c";
// Six 0x06 bytes between the command word and the payload.
inline constexpr std::string_view CommandSeparator = "\x06\x06\x06\x06\x06\x06";
// First four bytes of every packed block: 0x033E0F0D little-endian.
inline constexpr std::string_view PackedMagic = "\x0D\x0F\x3E\x03";

// The largest plain form a block may declare; bigger blocks decode empty.
inline constexpr std::size_t kDefaultMaxMessageSize = 8u * 1024 * 1024;

// The wire form of a message: magic, plain length, zlib stream (level 6).
using PackedBlock = Bytes;

// Packs command word + separator + payload. A failed compression gives an
// empty block.
PackedBlock EncodeMessage(std::string_view command, std::string_view payload);

// Unpacks a block. Wrong magic, damaged zlib data, a declared length over
// `maxPlainSize`, a stream that inflates to more or less than it declares,
// or no command separator all give an empty message.
Message DecodeMessage(std::string_view block, std::size_t maxPlainSize = kDefaultMaxMessageSize);

// Cuts a payload text at every FieldSeparator that starts a character (GBK
// and GB18030 lead bytes are 0x81 to 0xFE);
// a trailing separator adds no field; the empty text has no fields.
std::vector<std::string> SplitFields(std::string_view payload);

// Where field `index` of a payload text lies, cut as SplitFields cuts; false
// when the text has fewer fields.
bool FieldBounds(std::string_view payload, std::size_t index, std::size_t& begin, std::size_t& end);

// Joins fields with FieldSeparator (no trailing separator).
std::string JoinFields(std::span<const std::string_view> fields);
std::string JoinFields(std::initializer_list<std::string_view> fields);

} // namespace lirune
