/*
 * Byte-wise string helpers for replacing, ASCII-only case folding, trimming and splitting. trimmed
 * and splitAt return views into their argument, so the caller's text must outlive what they
 * return.
 */
#include "string_util.h"

namespace lirune {

void replaceAll(std::string& text, std::string_view what, std::string_view with)
{
    // When there is nothing to replace, the text is left as it is and nothing is allocated.
    if (what.empty() || text.find(what) == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    // The search resumes after each replaced occurrence, so inserted text is never searched again:
    // replacing "a" with "aa" in "aa" gives "aaaa".
    for (std::size_t hit; (hit = text.find(what, pos)) != std::string::npos; pos = hit + what.size()) {
        out.append(text, pos, hit - pos);
        out.append(with);
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

char asciiLower(char c)
{
    // Only A to Z change; UTF-8 bytes above 0x7F pass through unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = asciiLower(c);
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

std::string_view trimmed(std::string_view text, std::string_view chars)
{
    std::size_t first = text.find_first_not_of(chars);
    // A text made only of `chars`, or an empty text, gives an empty view.
    if (first == std::string_view::npos)
        return {};
    std::size_t last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> splitAt(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    // Empty pieces are kept and the last piece is always added: "a,,b" cut at "," gives "a", ""
    // and "b", and "" gives one empty piece.
    for (std::size_t hit; (hit = text.find(separator, pos)) != std::string_view::npos; pos = hit + separator.size())
        parts.push_back(text.substr(pos, hit - pos));
    parts.push_back(text.substr(pos));
    return parts;
}

} // namespace lirune
