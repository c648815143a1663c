#include "message.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

#include "little_endian.h"

namespace lirune {
namespace {

// Bytes to step over one character while looking for a separator: a lead
// byte (0x81 to 0xFE) and its trail byte are one character; 0x80 is GBK's
// one-byte euro sign, so a name ending in "€" keeps the separator after it.
std::size_t wireCharacterStep(char byte)
{
    const unsigned char c = static_cast<unsigned char>(byte);
    return c >= 0x81 && c <= 0xFE ? 2 : 1;
}

using wire::getLe32;
using wire::putLe32;

// One deflate and one inflate stream per thread, reset between messages:
// allocating zlib's state per message costs far more than the work itself
// for small chat messages.
struct Deflater {
    z_stream zs{};
    bool ok = false;
    Deflater() { ok = deflateInit2(&zs, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater()
    {
        if (ok)
            deflateEnd(&zs);
    }
};

struct Inflater {
    z_stream zs{};
    bool ok = false;
    Inflater() { ok = inflateInit2(&zs, 15) == Z_OK; }
    ~Inflater()
    {
        if (ok)
            inflateEnd(&zs);
    }
};

bool deflateInto(std::string_view plain, std::string& out, size_t offset)
{
    thread_local Deflater d;
    if (!d.ok || deflateReset(&d.zs) != Z_OK)
        return false;
    const size_t room = plain.size() + plain.size() / 1000 + 1024;
    out.resize(offset + room);
    d.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    d.zs.avail_in = static_cast<uInt>(plain.size());
    d.zs.next_out = reinterpret_cast<Bytef*>(out.data() + offset);
    d.zs.avail_out = static_cast<uInt>(room);
    if (deflate(&d.zs, Z_FINISH) != Z_STREAM_END)
        return false;
    out.resize(offset + d.zs.total_out);
    return true;
}

// Inflates exactly `expected` bytes; anything else is damage. The buffer
// grows with what the stream really yields, so a block that only claims a
// large size costs little.
bool inflateExact(std::string_view stream, size_t expected, std::string& out)
{
    thread_local Inflater inf;
    if (!inf.ok || inflateReset(&inf.zs) != Z_OK)
        return false;
    // One spare byte shows a stream that would inflate to more than declared.
    const size_t limit = expected + 1;
    out.resize(std::min(limit, std::max<size_t>(stream.size() * 4, 4096)));
    inf.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    inf.zs.avail_in = static_cast<uInt>(stream.size());
    size_t produced = 0;
    for (;;) {
        inf.zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        inf.zs.avail_out = static_cast<uInt>(out.size() - produced);
        const int rc = inflate(&inf.zs, Z_NO_FLUSH);
        produced = out.size() - inf.zs.avail_out;
        if (rc == Z_STREAM_END)
            break;
        // Damage, or the input ended before the stream did.
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || inf.zs.avail_out != 0 || out.size() >= limit)
            return false;
        out.resize(std::min(limit, out.size() * 2));
    }
    if (produced != expected)
        return false;
    out.resize(expected);
    return true;
}

constexpr size_t kMaxDeflateRatio = 1032;

} // namespace

PackedBlock EncodeMessage(std::string_view command, std::string_view payload)
{
    std::string plain;
    plain.reserve(command.size() + CommandSeparator.size() + payload.size());
    plain.append(command).append(CommandSeparator).append(payload);
    if (plain.size() > UINT32_MAX)
        return {};
    PackedBlock block;
    if (!deflateInto(plain, block, 8))
        return {};
    std::memcpy(block.data(), PackedMagic.data(), 4);
    putLe32(block.data() + 4, static_cast<uint32_t>(plain.size()));
    return block;
}

Message DecodeMessage(std::string_view block, size_t maxPlainSize)
{
    if (block.size() < 8 || block.substr(0, 4) != PackedMagic)
        return {};
    const size_t declared = getLe32(block.data() + 4);
    if (declared == 0 || declared > maxPlainSize)
        return {};
    // Deflate expands at most 1032-fold; a length beyond that is a lie, and
    // believing it would cost a buffer of that size per tiny message.
    if (declared > (block.size() - 8) * kMaxDeflateRatio + 64)
        return {};
    std::string plain;
    if (!inflateExact(block.substr(8), declared, plain))
        return {};
    const size_t sep = plain.find(CommandSeparator);
    if (sep == std::string::npos || sep == 0)
        return {};
    Message m;
    m.command = plain.substr(0, sep);
    m.payload = plain.substr(sep + CommandSeparator.size());
    return m;
}

std::vector<std::string> SplitFields(std::string_view payload)
{
    std::vector<std::string> fields;
    if (payload.empty())
        return fields;
    size_t start = 0;
    size_t i = 0;
    while (i < payload.size()) {
        if (payload.compare(i, FieldSeparator.size(), FieldSeparator) == 0) {
            fields.emplace_back(payload.substr(start, i - start));
            i += FieldSeparator.size();
            start = i;
            continue;
        }
        i += wireCharacterStep(payload[i]);
    }
    if (start < payload.size())
        fields.emplace_back(payload.substr(start));
    return fields;
}

bool FieldBounds(std::string_view payload, std::size_t index, std::size_t& begin, std::size_t& end)
{
    std::size_t start = 0;
    std::size_t field = 0;
    std::size_t i = 0;
    while (i < payload.size()) {
        if (payload.compare(i, FieldSeparator.size(), FieldSeparator) == 0) {
            if (field == index) {
                begin = start;
                end = i;
                return true;
            }
            ++field;
            i += FieldSeparator.size();
            start = i;
            continue;
        }
        i += wireCharacterStep(payload[i]);
    }
    // The last field, unless the text ended with a separator.
    if (field != index || start >= payload.size())
        return false;
    begin = start;
    end = payload.size();
    return true;
}

std::string JoinFields(std::span<const std::string_view> fields)
{
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out.append(FieldSeparator);
        out.append(fields[i]);
    }
    return out;
}

std::string JoinFields(std::initializer_list<std::string_view> fields)
{
    return JoinFields(std::span<const std::string_view>(fields.begin(), fields.size()));
}

} // namespace lirune
