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

    // Converts `in`; on an invalid or unconvertible sequence, writes what
    // `replace(rest)` gives and skips as many bytes as it says.
    template <typename Replace>
    std::string run(std::string_view in, Replace replace)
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
            const auto [replacement, skip] = replace(std::string_view(src, srcLeft));
            out.resize(std::max(out.size(), used + replacement.size() + srcLeft * 2 + 16));
            out.replace(used, replacement.size(), replacement);
            used += replacement.size();
            size_t n = std::min(srcLeft, skip);
            src += n;
            srcLeft -= n;
        }
        out.resize(used);
        return out;
    }
};

constexpr std::string_view EuroUtf8 = "\xE2\x82\xAC";
constexpr std::string_view EuroGbk = "\x80";

struct Replacement {
    std::string_view text;
    size_t skip;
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
    // GB18030 covers every character, so only invalid bytes are replaced, one
    // sequence at a time.
    thread_local Converter conv("GB18030", "UTF-8");
    auto replace = [](std::string_view rest) { return Replacement{"?", utf8SequenceLength(rest)}; };
    // GBK writes the euro sign as the single byte 0x80, GB18030 as A2 E3;
    // GBK's byte is kept.
    std::string out;
    for (size_t at = 0;;) {
        const size_t euro = utf8.find(EuroUtf8, at);
        out += conv.run(utf8.substr(at, euro == std::string_view::npos ? euro : euro - at), replace);
        if (euro == std::string_view::npos)
            return out;
        out += EuroGbk;
        at = euro + EuroUtf8.size();
    }
}

std::string gbkToUtf8(std::string_view gbk)
{
    thread_local Converter conv("UTF-8", "GB18030");
    return conv.run(gbk, [](std::string_view rest) {
        const unsigned char c = static_cast<unsigned char>(rest[0]);
        if (rest[0] == EuroGbk[0])
            return Replacement{EuroUtf8, 1};
        return Replacement{"\xEF\xBF\xBD", (c >= 0x81 && c <= 0xFE && rest.size() >= 2) ? size_t(2) : size_t(1)};
    });
}

std::string_view textOf(std::string_view bytes)
{
    size_t zero = bytes.find('\0');
    return zero == std::string_view::npos ? bytes : bytes.substr(0, zero);
}

} // namespace lirune
