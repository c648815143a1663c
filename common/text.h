#pragma once
// Cutting values out of web responses between literal markers, and the small
// encoding routines the web code needs.
//
// Texts are byte strings. Inside the programs they are UTF-8; the cutting
// functions work on bytes and give the same cuts for UTF-8 and GBK text as long
// as the markers are in the text's own encoding (the markers of the web code
// are ASCII). Positions count bytes and start at 1.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "regex_matcher.h"

namespace lirune {

using Bytes = std::string;

// Stands for one double quote inside TextBetween markers and RegexMatcher
// patterns, so that callers can write markers that contain quotes. Both the
// UTF-8 and the GBK spelling are recognised.
inline constexpr std::string_view QuotePlaceholderUtf8 = "#\xE5\xBC\x95\xE5\x8F\xB7";
inline constexpr std::string_view QuotePlaceholderGbk = "#\xD2\xFD\xBA\xC5";

// Every quote placeholder in `marker` replaced by a double quote.
std::string expandQuotePlaceholder(std::string_view marker);

// The text before the first `marker` at or after position `from`; empty when
// the marker is absent (or empty).
std::string TextBefore(std::string_view text, std::string_view marker, int from = 1, bool ignoreCase = false);

// The text between the first `startMarker` at or after `from` and the first
// `endMarker` after it; empty when either is absent (or empty). Quote
// placeholders in both markers stand for double quotes.
std::string TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                        int from = 1, bool ignoreCase = false);

// Collects every text between `startMarker` and the next `endMarker` into
// `out` (emptied first). The next start marker is searched from just after the
// previous start marker, not after the previous end marker; the collection
// ends when either marker is missing. An item is `prefix` + cut + `suffix`,
// with the start marker in front when `includeStart` and the end marker after
// it when `includeEnd`; it is kept when `maxLength` is 0 or it is shorter than
// `maxLength` bytes. Returns the number of items.
int AllTextsBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                    std::vector<std::string>& out, bool ignoreCase = false, std::size_t maxLength = 0,
                    std::string_view prefix = {}, std::string_view suffix = {}, bool includeStart = false,
                    bool includeEnd = false, int from = 1);

// The list form with every default.
std::vector<std::string> AllTextsBetween(std::string_view text, std::string_view startMarker,
                                         std::string_view endMarker);

// Percent-encodes `text` (UTF-8). With `asUtf8` the UTF-8 bytes are encoded,
// otherwise the text is converted to the wire's text (GB18030, GBK's bytes
// wherever GBK has the character) and those bytes encoded.
// With `keepUnreserved` the bytes "-", ".", digits and ASCII letters stay as
// they are; every other byte becomes "%" and two upper-case hex digits.
std::string UrlEncode(std::string_view text, bool keepUnreserved, bool asUtf8);

// `count` random letters and digits (digits, capitals and small letters are
// equally likely classes). Not for secrets.
std::string RandomAlnum(int count);

// UTF-8 bytes to the wire's text (GB18030, GBK's bytes wherever GBK has the
// character), ending at the first zero byte; invalid UTF-8 becomes "?".
std::string Utf8ToLocalText(std::string_view bytes);

// The wire's text (GB18030) to UTF-8.
std::string LocalTextToUtf8(std::string_view text);

// The text of a UTF-8 response body as the programs keep it: up to the first
// zero byte, still UTF-8 (no character is lost to GBK).
std::string responseText(std::string_view bytes);

// UTF-16 little-endian bytes to UTF-8 text. Unpaired surrogates become U+FFFD;
// an odd last byte is dropped.
std::string Utf16BytesToText(std::string_view bytes);

// Decodes the escapes of a JavaScript string body: backslash escapes (\n, \t,
// \/, \", \\, \xHH, \uXXXX, ...) and then %uXXXX and %XX as the JavaScript
// unescape function does. CR LF pairs are kept, a "'" stays as it is and a
// U+2019 right single quote comes back as "'". UTF-8 in, UTF-8 out.
std::string UnescapeUnicode(std::string_view text);

// The text of a JSON string's body, as cut out of an answer: \", \\, \/, \b,
// \f, \n, \r, \t and \uXXXX (surrogate pairs joined) decoded to UTF-8. A
// malformed escape, and \u0000, stay as written; an unpaired surrogate
// becomes U+FFFD.
std::string decodeJsonText(std::string_view body);

} // namespace lirune
