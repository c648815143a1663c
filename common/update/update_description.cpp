/*
 * Reads the update description file. DescriptionText turns the downloaded bytes into UTF-8, and
 * ParseUpdateDescription picks the keyed values out of the marked block. CompareVersions ranks
 * versions by their leading decimal number, DescriptionPath gives each program its file on the
 * host, and NoteLines splits the notes for display.
 */
#include "update_description.h"

#include <charconv>

#include "gbk.h"
#include "string_util.h"
#include "text.h"

namespace lirune::update {

namespace {

// A text's leading decimal number, 0 when it has none.
double leadingNumber(std::string_view text)
{
    // from_chars rejects both leading whitespace and a '+' sign, so both are stripped first; "
    // +4.5" reads as 4.5.
    text = trimmed(text, " \t\r\n");
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A text such as "v4.5" fails to parse and yields 0, while "4.5beta" stops at the letter and
    // yields 4.5.
    return error == std::errc() ? value : 0;
}

bool isValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        if (c < 0x80)
            extra = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            extra = 1;
        else if ((c & 0xF0) == 0xE0)
            extra = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            extra = 3;
        else
            return false;
        // A lead byte whose continuation bytes would run past the end makes the text invalid, so a
        // truncated file falls back to GBK.
        if (i + extra >= s.size() && extra > 0)
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

} // namespace

std::string_view DescriptionPath(Program program)
{
    return program == Program::Client ? "/gengxin/khdgx.txt" : "/gengxin/fwdgx.txt";
}

std::string DescriptionText(std::string_view bytes)
{
    // A UTF-8 byte order mark is taken as proof of UTF-8 and is dropped without checking the rest.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return std::string(bytes.substr(3));
    return isValidUtf8(bytes) ? std::string(bytes) : gbkToUtf8(bytes);
}

UpdateDescription ParseUpdateDescription(std::string_view text)
{
    const std::string block = TextBetween(text, "////开始", "////结束");
    auto value = [&block](std::string_view key) { return TextBetween(block, key, "</P>"); };
    UpdateDescription d;
    d.newestVersion = value("最新版本=");
    d.announcement = value("程序公告=");
    d.downloadUrl = value("更新地址=");
    d.notes = value("更新说明=");
    d.adminName = value("管理员=");
    d.adminAvatarUrl = value("管理员头像=");
    d.adminGreeting = value("管理员公告=");
    d.showRecommendedSite = value("推荐网站是否显示=") == "真";
    return d;
}

std::vector<std::string> NoteLines(std::string_view notes)
{
    std::vector<std::string> lines;
    for (std::string_view part : splitAt(notes, "|"))
        lines.emplace_back(part);
    return lines;
}

VersionOrder CompareVersions(std::string_view published, std::string_view own)
{
    // Both sides are parsed as doubles, so "4.50" and "4.5" are Same; differences within 1e-7
    // count as equal.
    const double d = leadingNumber(published) - leadingNumber(own);
    if (d > 0.0000001)
        return VersionOrder::Newer;
    if (d < -0.0000001)
        return VersionOrder::Older;
    return VersionOrder::Same;
}

} // namespace lirune::update
