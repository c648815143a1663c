#include "gbk.h"

#include <cerrno>
#include <iconv.h>
#include <mutex>

namespace lirune {
namespace {

// iconv descriptors are not thread-safe; each thread keeps its own pair.
struct Converter {
    iconv_t cd;
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `in`; on an invalid or unconvertible sequence, writes
    // `replacement` and skips `skip(in)` bytes.
    template <typename Skip>
    std::string run(std::string_view in, std::string_view replacement, Skip skip)
    {
        std::string out;
        if (cd == reinterpret_cast<iconv_t>(-1))
            return std::string(in);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        out.resize(in.size() * 2 + 16);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        size_t used = 0;
        while (srcLeft > 0) {
            char* dst = out.data() + used;
            size_t dstLeft = out.size() - used;
            size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
            used = out.size() - dstLeft;
            if (r != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ or EINVAL (truncated sequence at the end)
            out.resize(std::max(out.size(), used + replacement.size() + srcLeft * 2 + 16));
            out.replace(used, replacement.size(), replacement);
            used += replacement.size();
            size_t n = std::min(srcLeft, skip(std::string_view(src, srcLeft)));
            src += n;
            srcLeft -= n;
        }
        out.resize(used);
        return out;
    }
};

size_t utf8SequenceLength(std::string_view s)
{
    unsigned char c = static_cast<unsigned char>(s[0]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut short by invalid continuation bytes is skipped up to them.
    for (size_t i = 1; i < n; ++i)
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return i;
    return n;
}

} // namespace

std::string utf8ToGbk(std::string_view utf8)
{
    thread_local Converter conv("CP936", "UTF-8");
    return conv.run(utf8, "?", [](std::string_view rest) {
        // An unconvertible but valid character is replaced whole; invalid
        // bytes are skipped one sequence at a time.
        return utf8SequenceLength(rest);
    });
}

std::string gbkToUtf8(std::string_view gbk)
{
    thread_local Converter conv("UTF-8", "CP936");
    return conv.run(gbk, "\xEF\xBF\xBD", [](std::string_view rest) {
        unsigned char c = static_cast<unsigned char>(rest[0]);
        return (c >= 0x81 && c <= 0xFE && rest.size() >= 2) ? size_t(2) : size_t(1);
    });
}

std::string_view textOf(std::string_view bytes)
{
    size_t zero = bytes.find('\0');
    return zero == std::string_view::npos ? bytes : bytes.substr(0, zero);
}

} // namespace lirune
