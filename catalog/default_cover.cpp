/*
 * Builds two built-in PNG images, a 300-pixel record-like cover and a 128-pixel avatar. Each pixel
 * comes from a callback; the rows are deflated with zlib and then wrapped in the PNG signature and
 * the IHDR, IDAT and IEND chunks. Each image is made on its first request and kept in a
 * function-local static.
 */
#include <algorithm>
#include "default_cover.h"

#include <cmath>
#include <cstdint>

#include <zlib.h>

namespace lirune::catalog {
namespace {

void putBE32(std::string& out, uint32_t v)
{
    // Writes the value big-endian, as PNG requires; for example, 300 becomes the bytes 00 00 01
    // 2C.
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

void chunk(std::string& png, const char* type, const std::string& data)
{
    putBE32(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    // The length counts only the data, while the CRC covers the type and the data together.
    putBE32(png, static_cast<uint32_t>(
                     crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An 8-bit RGB PNG of a square picture painted pixel by pixel.
template <typename Paint>
std::string squarePng(int size, Paint paint)
{
    std::string raw;
    // Each row is one filter byte plus three bytes per pixel; for 300 pixels that is 901 × 300 =
    // 270300 bytes.
    raw.reserve(static_cast<size_t>((size * 3 + 1) * size));
    for (int y = 0; y < size; ++y) {
        raw += '\0'; // no filter
        for (int x = 0; x < size; ++x) {
            int rgb[3];
            paint(x, y, rgb);
            for (int c : rgb)
                raw += static_cast<char>(std::clamp(c, 0, 255));
        }
    }
    // compressBound gives the worst-case size, and the buffer is then trimmed to what compress2
    // reports.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    packed.resize(packedSize);

    std::string png = "\x89PNG\r\n\x1A\n";
    std::string header;
    putBE32(header, static_cast<uint32_t>(size));
    putBE32(header, static_cast<uint32_t>(size));
    // After the width and height come bit depth 8, colour type 2 (RGB), and zero for compression,
    // filter and interlace.
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

std::string makeCoverPng()
{
    constexpr int size = 300;
    // A dark blue-violet gradient with a lighter disc, like a record.
    return squarePng(size, [](int x, int y, int* rgb) {
        double dx = x - size / 2.0, dy = y - size / 2.0, r = std::sqrt(dx * dx + dy * dy);
        // t runs from 0 at the top-left towards 1 at the bottom-right. At the centre (150,150), t
        // is 0.5, giving (70,40,130).
        double t = (x + y) / (2.0 * size);
        rgb[0] = static_cast<int>(40 + 60 * t);
        rgb[1] = static_cast<int>(30 + 20 * t);
        rgb[2] = static_cast<int>(90 + 80 * t);
        // Between radius 20 and 110, ten of every twelve whole radii are lightened by 30, which
        // leaves two-pixel dark grooves.
        if (r < 110 && r > 20 && static_cast<int>(r) % 12 < 10)
            for (int c = 0; c < 3; ++c)
                rgb[c] += 30;
    });
}

std::string makeAvatarPng()
{
    constexpr int size = 128;
    // A light silhouette, head and shoulders, on a soft blue ground.
    return squarePng(size, [](int x, int y, int* rgb) {
        const double hx = x - 64.0, hy = y - 50.0;
        const double sx = (x - 64.0) / 46.0, sy = (y - 128.0) / 40.0;
        // The head is a circle of radius 22 around (64,50). The shoulders are an ellipse 46 wide
        // and 40 high, centred on the bottom edge.
        const bool figure = hx * hx + hy * hy < 22.0 * 22.0 || (sx * sx + sy * sy < 1.0 && y > 84);
        // The ground brightens downwards, from (120,160,220) at the top row to (135,175,220) at
        // row 127.
        rgb[0] = figure ? 250 : 120 + y / 8;
        rgb[1] = figure ? 252 : 160 + y / 8;
        rgb[2] = figure ? 255 : 220;
    });
}

} // namespace

const std::string& defaultCoverPng()
{
    // Initialising a function-local static happens once, even when several threads make the first
    // call together.
    static const std::string png = makeCoverPng();
    return png;
}

const std::string& defaultAvatarPng()
{
    static const std::string png = makeAvatarPng();
    return png;
}

} // namespace lirune::catalog
