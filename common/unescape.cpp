// UnescapeUnicode: the radio answers are ASCII with non-ASCII characters written
// as JavaScript escapes. They are decoded natively, with the results a
// JavaScript engine gives for `unescape('<text>')`.
#include <optional>

#include "string_util.h"
#include "text.h"
#include "utf.h"

namespace lirune {
namespace {

// "{$}" keeps CR LF pairs through the decoding (a raw line break is not allowed
// inside a JavaScript string literal).
constexpr std::string_view LineBreakMark = "{$}";
// U+2019, which stands in for "'" while the text is a single-quoted literal.
constexpr std::string_view RightQuote = "\xE2\x80\x99";

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The value of `count` hex digits at `at`, if they are all there.
std::optional<char16_t> hexUnits(std::u16string_view s, std::size_t at, std::size_t count)
{
    if (at + count > s.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        int d = hexValue(s[at + i]);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return static_cast<char16_t>(value);
}

bool isOctal(char16_t c)
{
    return c >= u'0' && c <= u'7';
}

// The body of a single-quoted JavaScript string literal, its escapes
// resolved. Where an engine would reject the literal (a trailing backslash, a
// bad \x or \u escape, a raw line break) the offending characters are kept as
// written instead of losing the whole text.
std::u16string resolveStringEscapes(std::u16string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char16_t c = s[i];
        if (c != u'\\' || i + 1 == s.size()) {
            out += c;
            ++i;
            continue;
        }
        char16_t e = s[i + 1];
        i += 2;
        switch (e) {
        case u'n': out += u'\n'; break;
        case u't': out += u'\t'; break;
        case u'r': out += u'\r'; break;
        case u'b': out += u'\b'; break;
        case u'f': out += u'\f'; break;
        case u'v': out += u'\v'; break;
        case u'\n':
        case u'\r':
        case u'\u2028':
        case u'\u2029':
            break; // line continuation
        case u'x':
        case u'u': {
            std::size_t digits = e == u'x' ? 2 : 4;
            if (auto unit = hexUnits(s, i, digits)) {
                out += *unit;
                i += digits;
            } else {
                out += u'\\';
                out += e;
            }
            break;
        }
        default:
            if (isOctal(e)) {
                // Legacy octal escape: up to three digits, at most \377.
                unsigned value = e - u'0';
                std::size_t maxDigits = e <= u'3' ? 2 : 1;
                for (std::size_t k = 0; k < maxDigits && i < s.size() && isOctal(s[i]); ++k, ++i)
                    value = value * 8 + (s[i] - u'0');
                out += static_cast<char16_t>(value);
            } else {
                out += e; // identity escape, \8 and \9 included
            }
        }
    }
    return out;
}

// The JavaScript unescape function: %uXXXX and %XX become code units.
std::u16string jsUnescape(std::u16string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'%') {
            if (i + 1 < s.size() && s[i + 1] == u'u') {
                if (auto unit = hexUnits(s, i + 2, 4)) {
                    out += *unit;
                    i += 5;
                    continue;
                }
            } else if (auto unit = hexUnits(s, i + 1, 2)) {
                out += *unit;
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Four hex digits at `at` of a UTF-8 text.
std::optional<char32_t> hexQuad(std::string_view s, std::size_t at)
{
    if (at + 4 > s.size())
        return std::nullopt;
    char32_t value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const int d = hexValue(static_cast<unsigned char>(s[i]));
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<char32_t>(d);
    }
    return value;
}

bool isHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

std::string decodeJsonText(std::string_view s)
{
    if (s.find('\\') == std::string_view::npos)
        return std::string(s);
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i++];
            continue;
        }
        const char e = s[i + 1];
        switch (e) {
        case '"':
        case '\\':
        case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            const auto unit = hexQuad(s, i + 2);
            // A text ends at its first zero byte here, so \u0000 stays written.
            if (!unit || *unit == 0) {
                out += "\\u";
                break;
            }
            i += 6;
            char32_t cp = *unit;
            if (isHighSurrogate(cp)) {
                const auto low = s.substr(i, 2) == "\\u" ? hexQuad(s, i + 2) : std::nullopt;
                if (low && isLowSurrogate(*low)) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                    i += 6;
                }
            }
            appendUtf8(out, cp); // a lone surrogate comes out as U+FFFD
            continue;
        }
        default: out += s.substr(i, 2); break;
        }
        i += 2;
    }
    return out;
}

std::string UnescapeUnicode(std::string_view input)
{
    std::string text(input);
    replaceAll(text, "\r\n", LineBreakMark);
    if (!text.empty() && text.front() == '\r')
        replaceAll(text, "\r", "");
    replaceAll(text, "\\u", "%u");
    replaceAll(text, "'", RightQuote);

    std::string result = utf16ToUtf8(jsUnescape(resolveStringEscapes(utf8ToUtf16(text))));

    replaceAll(result, RightQuote, "'");
    replaceAll(result, LineBreakMark, "\r\n");
    return result;
}

} // namespace lirune
