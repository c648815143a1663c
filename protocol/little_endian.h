#pragma once
// The 32-bit little-endian integers of the wire: the packed block's plain
// length and the frame header's sizes.
#include <cstdint>

namespace lirune::wire {

inline void putLe32(char* out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::uint32_t getLe32(const char* p)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

} // namespace lirune::wire
