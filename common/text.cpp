/*
 * Cuts texts out of responses by literal markers, and converts between the programs' UTF-8 text,
 * the wire's GBK-family text, UTF-16 bytes and percent-encoding. The cutting functions share
 * findMarker and startIndex, so they agree on how a 1-based start position and case folding work.
 * Only TextBetween expands quote placeholders in its markers; TextBefore and AllTextsBetween take
 * theirs literally. The conversions hand the actual recoding to the utf and gbk helpers.
 */
#include "text.h"

#include <algorithm>
#include <random>

#include "gbk.h"
#include "string_util.h"
#include "utf.h"

namespace lirune {
namespace {

// Position of `needle` in `hay` at or after `pos`, or npos. An empty needle is
// never found: an empty marker would otherwise match everywhere and make the
// list collection loop forever.
std::size_t findMarker(std::string_view hay, std::string_view needle, std::size_t pos, bool ignoreCase)
{
    if (needle.empty() || pos > hay.size())
        return std::string_view::npos;
    if (!ignoreCase)
        return hay.find(needle, pos);
    // Case folding goes through asciiLower, so only A to Z match a to z.
    auto it = std::search(hay.begin() + static_cast<std::ptrdiff_t>(pos), hay.end(), needle.begin(), needle.end(),
                          [](char a, char b) { return asciiLower(a) == asciiLower(b); });
    return it == hay.end() ? std::string_view::npos : static_cast<std::size_t>(it - hay.begin());
}

std::size_t startIndex(int from)
{
    // Position 1 and anything below it both mean the first byte: from 0 or -5 gives index 0, and
    // from 3 gives index 2.
    return from < 1 ? 0 : static_cast<std::size_t>(from - 1);
}

} // namespace

std::string expandQuotePlaceholder(std::string_view marker)
{
    std::string out(marker);
    // Both spellings are replaced, so a marker may mix them.
    replaceAll(out, QuotePlaceholderUtf8, "\"");
    replaceAll(out, QuotePlaceholderGbk, "\"");
    return out;
}

std::string TextBefore(std::string_view text, std::string_view marker, int from, bool ignoreCase)
{
    std::size_t at = findMarker(text, marker, startIndex(from), ignoreCase);
    // The result always starts at the text's beginning, not at `from`: TextBefore("a=b=c", "=", 3)
    // finds the "=" at index 3 and returns "a=b".
    return at == std::string_view::npos ? std::string() : std::string(text.substr(0, at));
}

std::string TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker, int from,
                        bool ignoreCase)
{
    const std::string start = expandQuotePlaceholder(startMarker);
    const std::string end = expandQuotePlaceholder(endMarker);
    std::size_t s = findMarker(text, start, startIndex(from), ignoreCase);
    if (s == std::string_view::npos)
        return {};
    // The end marker is searched only after the whole start marker, so the two cannot overlap: for
    // "<a>x</a>" with "<a>" and "</a>", s becomes 3, e is 4 and the result is "x".
    s += start.size();
    std::size_t e = findMarker(text, end, s, ignoreCase);
    if (e == std::string_view::npos)
        return {};
    return std::string(text.substr(s, e - s));
}

int AllTextsBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                    std::vector<std::string>& out, bool ignoreCase, std::size_t maxLength, std::string_view prefix,
                    std::string_view suffix, bool includeStart, bool includeEnd, int from)
{
    out.clear();
    std::size_t pos = startIndex(from);
    for (;;) {
        std::size_t s = findMarker(text, startMarker, pos, ignoreCase);
        if (s == std::string_view::npos)
            break;
        // The next start is searched just after this start marker, so cuts can nest: "[a[b]" with
        // "[" and "]" gives "a[b" and then "b".
        pos = s + startMarker.size();
        std::size_t e = findMarker(text, endMarker, pos, ignoreCase);
        if (e == std::string_view::npos)
            break;
        std::string item;
        item.reserve(prefix.size() + startMarker.size() + (e - pos) + endMarker.size() + suffix.size());
        if (includeStart)
            item += startMarker;
        item += prefix;
        item += text.substr(pos, e - pos);
        item += suffix;
        if (includeEnd)
            item += endMarker;
        // The length is measured after prefix, suffix and markers are added; an item of exactly
        // maxLength bytes is dropped.
        if (maxLength == 0 || item.size() < maxLength)
            out.push_back(std::move(item));
    }
    return static_cast<int>(out.size());
}

std::vector<std::string> AllTextsBetween(std::string_view text, std::string_view startMarker,
                                         std::string_view endMarker)
{
    std::vector<std::string> out;
    AllTextsBetween(text, startMarker, endMarker, out);
    return out;
}

std::string UrlEncode(std::string_view text, bool keepUnreserved, bool asUtf8)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // The recoding happens before encoding, so the escapes are those of the wire's bytes.
    const std::string bytes = asUtf8 ? std::string(text) : utf8ToGbk(text);
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        // With keepUnreserved false every byte is escaped, letters included: "a" becomes "%61".
        bool keep = c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (keepUnreserved && keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble first, then low nibble: byte 0xE5 gives "%E5".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string RandomAlnum(int count)
{
    static constexpr std::string_view classes[] = {"0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                                   "abcdefghijklmnopqrstuvwxyz"};
    // Each thread seeds its own engine once, so no engine state is shared between threads.
    thread_local std::mt19937 engine{std::random_device{}()};
    std::string out;
    for (int i = 0; i < count; ++i) {
        // A class is picked first and a character second, so each digit (1/30) is likelier than
        // each letter (1/78).
        std::string_view set = classes[std::uniform_int_distribution<int>(0, 2)(engine)];
        out += set[std::uniform_int_distribution<std::size_t>(0, set.size() - 1)(engine)];
    }
    return out;
}

std::string Utf8ToLocalText(std::string_view bytes)
{
    return utf8ToGbk(textOf(bytes));
}

std::string LocalTextToUtf8(std::string_view text)
{
    return gbkToUtf8(text);
}

std::string responseText(std::string_view bytes)
{
    return std::string(textOf(bytes));
}

std::string Utf16BytesToText(std::string_view bytes)
{
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // The first byte of each pair is the low one: 0x41 0x00 gives "A". The loop stops before an
    // odd last byte.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return utf16ToUtf8(units);
}

} // namespace lirune
