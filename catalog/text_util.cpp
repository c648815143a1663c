/*
 * Byte-level text helpers for the catalogue. decodeStrict is the one strict UTF-8 decoder behind
 * validation, code-point iteration and sanitizing, so all three agree on what is well formed:
 * shortest form only, no surrogates, nothing above U+10FFFF. decodeTextFile picks an encoding for
 * side files and ends with LF-only lines. The remaining functions are independent helpers for
 * trimming, ASCII case, artist splitting, script flags, a seeded stable hash and id parsing.
 */
#include "text_util.h"

#include <algorithm>

#include "common/utf.h"
#include "gbk.h"

namespace lirune::catalog {
namespace {

// This value lies above U+10FFFF, the largest value decodeStrict accepts, so it never collides
// with a real code point.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes a well-formed UTF-8 sequence at `pos`, or returns kInvalid.
char32_t decodeStrict(std::string_view s, size_t pos, size_t& len)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    // Requires pos < s.size(). len is written only on success, so callers must set it themselves
    // after kInvalid.
    unsigned char c = byte(pos);
    if (c < 0x80) {
        len = 1;
        return c;
    }
    // The lead byte sets the length: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx gives 4. A
    // continuation byte or a byte from F8 to FF gives 0 and is invalid, as is a sequence cut off
    // by the end of the string.
    size_t n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || pos + n > s.size())
        return kInvalid;
    // The mask keeps the lead byte's payload bits: 0x1F for 2 bytes, 0x0F for 3 and 0x07 for 4.
    char32_t cp = c & (0xFF >> (n + 1));
    for (size_t i = 1; i < n; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return kInvalid;
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    // This rejects overlong forms (C0 80 decodes to 0, below the 2-byte minimum of 0x80),
    // surrogates and values above U+10FFFF.
    if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return kInvalid;
    len = n;
    return cp;
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    std::string out;
    auto unit = [&](size_t i) -> char32_t {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    // An odd trailing byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
            char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600, and the low unit is consumed.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // A high surrogate with no low surrogate after it, or a lone low surrogate, becomes
        // U+FFFD.
        if (c >= 0xD800 && c <= 0xDFFF)
            c = 0xFFFD;
        appendUtf8(out, c);
    }
    return out;
}

std::string normalizeLineEnds(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

bool isValidUtf8(std::string_view s)
{
    size_t len = 0;
    // An empty string counts as valid.
    for (size_t pos = 0; pos < s.size(); pos += len)
        if (decodeStrict(s, pos, len) == kInvalid)
            return false;
    return true;
}

char32_t nextCodePoint(std::string_view s, size_t& pos)
{
    size_t len = 0;
    char32_t c = decodeStrict(s, pos, len);
    if (c == kInvalid) {
        // The lone byte's value is returned, so a result between 0x80 and 0xFF cannot be told
        // apart from U+0080..U+00FF.
        c = static_cast<unsigned char>(s[pos]);
        len = 1;
    }
    pos += len;
    return c;
}

std::string sanitizeUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    size_t len = 0;
    for (size_t pos = 0; pos < s.size(); pos += len) {
        char32_t c = decodeStrict(s, pos, len);
        if (c == kInvalid) {
            // Each bad byte becomes its own three-byte U+FFFD, so the output can be longer than
            // the input.
            len = 1;
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string decodeTextFile(std::string_view bytes)
{
    std::string text;
    // The BOM checks run before the UTF-8 test, so a BOM is stripped, not kept, and plain ASCII
    // takes the valid-UTF-8 branch. The GBK result is sanitized, so the returned text is valid
    // UTF-8 whatever the converter emits.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        text = sanitizeUtf8(bytes.substr(3));
    else if (bytes.substr(0, 2) == "\xFF\xFE")
        text = utf16ToUtf8(bytes.substr(2), false);
    else if (bytes.substr(0, 2) == "\xFE\xFF")
        text = utf16ToUtf8(bytes.substr(2), true);
    else if (isValidUtf8(bytes))
        text = std::string(bytes);
    else
        text = sanitizeUtf8(lirune::gbkToUtf8(bytes));
    return normalizeLineEnds(text);
}

std::string trim(std::string_view s)
{
    // Only these five ASCII characters are stripped; other Unicode spaces stay.
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0'; };
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

std::string asciiLower(std::string_view s)
{
    std::string out(s);
    // Only A-Z change; the bytes of multi-byte UTF-8 sequences are at least 0x80 and stay
    // untouched.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<std::string> splitArtists(const std::vector<std::string>& tagValues)
{
    std::vector<std::string> names;
    for (const auto& value : tagValues) {
        size_t start = 0;
        for (size_t i = 0; i <= value.size();) {
            size_t sepLen = 0;
            // The end of the value acts as a final separator, so the last name is flushed.
            if (i == value.size())
                sepLen = 1;
            else if (value[i] == '/' || value[i] == ';')
                sepLen = 1;
            else if (value.compare(i, 3, "\xE3\x80\x81") == 0) // 、
                sepLen = 3;
            if (sepLen == 0) {
                ++i;
                continue;
            }
            std::string name = trim(std::string_view(value).substr(start, i - start));
            // Repeats are checked across all values, and first-seen order is kept: {"A/B", "B;
            // C、A"} gives A, B, C.
            if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(std::move(name));
            i += sepLen;
            start = i;
        }
    }
    return names;
}

unsigned scriptsOf(std::string_view s)
{
    unsigned flags = 0;
    for (size_t pos = 0; pos < s.size();) {
        char32_t c = nextCodePoint(s, pos);
        // Several flags can be set at once. Digits, punctuation and unlisted scripts add nothing,
        // and an empty string gives 0.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x24F))
            flags |= ScriptLatin;
        else if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF))
            flags |= ScriptKana;
        else if ((c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F))
            flags |= ScriptHangul;
        else if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2FFFF))
            flags |= ScriptHan;
    }
    return flags;
}

uint64_t stableHash(std::string_view s, uint64_t seed)
{
    // The seed is folded into the starting state, so seed 0 leaves the plain starting value.
    uint64_t h = 1469598103934665603ULL ^ (seed * 1099511628211ULL);
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    // A final mix so that close inputs spread over all bits.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
}

std::optional<int64_t> parseId(std::string_view s)
{
    // At most 18 digits keep v at or below 999,999,999,999,999,999, which is under INT64_MAX, so
    // the loop cannot overflow. Leading zeros are accepted; a sign is not.
    if (s.empty() || s.size() > 18)
        return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

bool containsAny(std::string_view haystackLower, const std::vector<std::string_view>& needles)
{
    // The search is case-sensitive, so it ignores case only when both the haystack and the needles
    // are lower case. An empty needle list gives false, and an empty needle matches any haystack.
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view n) { return haystackLower.find(n) != std::string_view::npos; });
}

} // namespace lirune::catalog
