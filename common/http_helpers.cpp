// The text rules of the HTTP layer: Base64, cookie merging, header lines and
// URL splitting.
#include <algorithm>
#include <charconv>

#include "http.h"
#include "http_rules.h"
#include "string_util.h"
#include "text.h"

namespace lirune {

std::string_view httpMethodName(int method)
{
    // Indices follow HttpMethod's numbering, so every number outside 0..7 maps to "GET".
    static constexpr std::string_view names[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    return (method >= 0 && method <= 7) ? names[method] : names[0];
}

std::string Base64Encode(std::string_view bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes yields four characters: 4 bytes reserve (4 + 2) / 3 * 4 =
    // 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Each whole group of three bytes forms 24 bits, read out as four six-bit alphabet indices.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One or two bytes remain: one gives two characters and "==", two give three characters and
    // "=". "M" encodes as "TQ==" and "Ma" as "TWE=".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

namespace {

std::vector<std::string_view> cookieItems(std::string_view text)
{
    std::vector<std::string_view> items;
    // Empty pieces between semicolons are dropped.
    for (std::string_view item : splitAt(text, ";"))
        if (!item.empty())
            items.push_back(item);
    return items;
}

std::string_view cookieName(std::string_view item)
{
    // The name is the trimmed text before the first "="; an item without "=" is all name.
    return trimmed(item.substr(0, item.find('=')));
}

std::string joinItems(const std::vector<std::string_view>& items)
{
    std::string out;
    for (std::string_view item : items) {
        if (!out.empty())
            out += "; ";
        out += item;
    }
    return out;
}

} // namespace

std::string MergeCookies(std::string& submitted, std::string& received, bool deduplicate)
{
    // Spaces are removed from both caller strings first, so "a=1; b=2" becomes "a=1;b=2" and names
    // compare exactly.
    replaceAll(submitted, " ", "");
    replaceAll(received, " ", "");
    // Received items come first; a submitted item is kept only when no item of that name is
    // already present. Submitted "a=1;b=2" with received "b=3" gives "b=3; a=1".
    std::vector<std::string_view> merged = cookieItems(received);
    for (std::string_view item : cookieItems(submitted)) {
        auto sameName = [&](std::string_view other) { return cookieName(other) == cookieName(item); };
        if (std::none_of(merged.begin(), merged.end(), sameName))
            merged.push_back(item);
    }
    // Items ending in "=deleted" are removed, whether received or submitted.
    std::erase_if(merged, [](std::string_view item) { return item.ends_with("=deleted"); });
    // Deduplication compares whole items, so only identical name=value pairs collapse, e.g. a
    // cookie received twice with the same value.
    if (deduplicate) {
        std::vector<std::string_view> unique;
        for (std::string_view item : merged)
            if (std::find(unique.begin(), unique.end(), item) == unique.end())
                unique.push_back(item);
        merged = std::move(unique);
    }
    // Items are joined with "; ", so the stored result has spaces again after the removal above.
    std::string result = joinItems(merged);
    submitted = result;
    return result;
}

std::pair<std::string, std::string> SplitHeaderLine(std::string_view line)
{
    // Splits at the first colon, so "Host: a:80" gives "Host" and "a:80".
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return {};
    return {std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1)))};
}

namespace {

// The lower-cased URL with a trailing "/" and a scheme, and the text after the
// scheme.
std::string hostAndPort(std::string_view url)
{
    std::string u = asciiLower(url);
    // A slash is appended when missing, so the host part always ends at a slash.
    if (u.empty() || u.back() != '/')
        u += '/';
    if (!u.starts_with("https://") && u.find("http://") == std::string::npos)
        u = "http://" + u;
    std::size_t schemeEnd = u.find("://");
    std::string rest = u.substr(schemeEnd + 3);
    return rest.substr(0, rest.find('/'));
}

} // namespace

std::string UrlHost(std::string_view url)
{
    std::string host = hostAndPort(url);
    std::size_t colon = host.rfind(':');
    // Only a numeric tail is a port (an IPv6 literal in brackets keeps its colons).
    if (colon != std::string::npos && colon + 1 < host.size() &&
        std::all_of(host.begin() + static_cast<std::ptrdiff_t>(colon + 1), host.end(),
                    [](char c) { return c >= '0' && c <= '9'; }))
        host.resize(colon);
    return host;
}

int UrlPort(std::string_view url)
{
    std::string host = hostAndPort(url);
    std::size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        int port = 0;
        auto [end, ec] = std::from_chars(host.data() + colon + 1, host.data() + host.size(), port);
        if (ec == std::errc() && end == host.data() + host.size() && port > 0 && port < 65536)
            return port;
    }
    return asciiLower(url).starts_with("https") ? 443 : 80;
}

std::string UrlPath(std::string_view url)
{
    const std::string host = UrlHost(url);
    const std::string lower = asciiLower(url);
    // The host is looked for after the scheme, so that a host such as "h" is
    // not found inside "https".
    std::size_t schemeEnd = lower.find("://");
    std::size_t at = host.empty() ? std::string::npos
                                  : lower.find(host, schemeEnd == std::string::npos ? 0 : schemeEnd + 3);
    std::size_t slash = url.find('/', at == std::string::npos ? 0 : at);
    return slash == std::string_view::npos ? std::string("/") : std::string(url.substr(slash));
}

std::string harvestCookies(const std::string& responseHeaders, bool lenient)
{
    std::string items;
    for (std::string_view line : splitAt(responseHeaders, "\r\n")) {
        // Strict mode takes only lines whose text before ": " is exactly "Set-Cookie"; lenient
        // mode takes any line containing it.
        bool qualifies = lenient ? line.find("Set-Cookie") != std::string_view::npos
                                 : line.substr(0, line.find(": ")) == "Set-Cookie";
        if (!qualifies)
            continue;
        std::string item;
        // Without ";" the line minus "Set-Cookie:" is the item; otherwise TextBetween takes the
        // part between "Set-Cookie:" and ";", dropping the attributes.
        if (line.find(';') == std::string_view::npos) {
            item = std::string(line);
            replaceAll(item, "Set-Cookie:", "");
        } else {
            item = TextBetween(line, "Set-Cookie:", ";", 1, lenient);
        }
        items += trimmed(item, " \t");
        items += "; ";
    }
    // Drops the "; " after the last item; no cookies give an empty text.
    if (!items.empty())
        items.resize(items.size() - 2);
    return items;
}

std::string completeHeaderBlock(std::string block, const std::string& url, bool addUserAgent, bool post,
                                bool rewriteContentType)
{
    if (block.empty())
        block = "Accept: */*";
    else if (block.find("Accept:") == std::string::npos)
        block += "\r\nAccept: */*";
    if (block.find("Referer:") == std::string::npos)
        block += "\r\nReferer: " + url;
    if (block.find("Accept-Language:") == std::string::npos)
        block += "\r\nAccept-Language: zh-cn";
    if (addUserAgent && block.find("User-Agent:") == std::string::npos)
        block += "\r\nUser-Agent: " + std::string(DefaultUserAgent);
    if (post) {
        // Lower-case "content-type" is rewritten first so the check below finds it and no second
        // Content-Type is added.
        if (rewriteContentType)
            replaceAll(block, "content-type", "Content-Type");
        if (block.find("Content-Type:") == std::string::npos)
            block += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
    return block;
}

void addHeaderBlock(HeaderList& headers, std::string_view block)
{
    for (std::string_view line : splitAt(block, "\r\n")) {
        // Empty lines, such as those from a doubled CR LF, are skipped.
        if (line.empty())
            continue;
        auto [name, value] = SplitHeaderLine(line);
        // A line without a name cannot be sent as a header.
        if (!name.empty())
            headers.set(std::move(name), std::move(value));
    }
}

} // namespace lirune
