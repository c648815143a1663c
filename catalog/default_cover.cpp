#include "default_cover.h"

#include <cmath>
#include <cstdint>

#include <zlib.h>

namespace lirune::catalog {
namespace {

void putBE32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

void chunk(std::string& png, const char* type, const std::string& data)
{
    putBE32(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    putBE32(png, static_cast<uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

std::string makePng()
{
    constexpr int size = 300;
    // A dark blue-violet gradient with a lighter disc, like a record.
    std::string raw;
    raw.reserve((size * 3 + 1) * size);
    for (int y = 0; y < size; ++y) {
        raw += '\0'; // no filter
        for (int x = 0; x < size; ++x) {
            double dx = x - size / 2.0, dy = y - size / 2.0, r = std::sqrt(dx * dx + dy * dy);
            double t = (x + y) / (2.0 * size);
            int red = static_cast<int>(40 + 60 * t), green = static_cast<int>(30 + 20 * t),
                blue = static_cast<int>(90 + 80 * t);
            if (r < 110 && r > 20 && static_cast<int>(r) % 12 < 10) {
                red += 30;
                green += 30;
                blue += 30;
            }
            raw += static_cast<char>(red);
            raw += static_cast<char>(green);
            raw += static_cast<char>(blue);
        }
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    packed.resize(packedSize);

    std::string png = "\x89PNG\r\n\x1A\n";
    std::string header;
    putBE32(header, size);
    putBE32(header, size);
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

} // namespace

const std::string& defaultCoverPng()
{
    static const std::string png = makePng();
    return png;
}

} // namespace lirune::catalog
