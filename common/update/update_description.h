#pragma once
// The update description file both programs read at start-up: the newest
// published version, where to download it, what changed, and (for the
// client) the room's announcement and the administrator's greeting.
#include <string>
#include <string_view>
#include <vector>

namespace lirune::update {

// The version both programs report and compare with the published one.
inline constexpr std::string_view ProductVersion = "4.5";

enum class Program { Client, Server };

// "/gengxin/khdgx.txt" for the client, "/gengxin/fwdgx.txt" for the server.
std::string_view DescriptionPath(Program program);

// The values of one description file, UTF-8; each is empty when its key is
// missing.
struct UpdateDescription {
    std::string newestVersion;        // 最新版本=
    std::string announcement;         // 程序公告=
    std::string downloadUrl;          // 更新地址=
    std::string notes;                // 更新说明=, lines joined by "|"
    std::string adminName;            // 管理员=
    std::string adminAvatarUrl;       // 管理员头像=
    std::string adminGreeting;        // 管理员公告=
    bool showRecommendedSite = false; // 推荐网站是否显示= is "真"
};

// Reads the block between the first "////开始" and the next "////结束";
// each value runs from its key to the next "</P>".
UpdateDescription ParseUpdateDescription(std::string_view text);

// The file's bytes as UTF-8: files are written in the program's code page
// (GBK), but one saved as UTF-8 by a Linux editor is taken as it is.
std::string DescriptionText(std::string_view bytes);

// The "更新说明=" value cut at every "|".
std::vector<std::string> NoteLines(std::string_view notes);

enum class VersionOrder { Older, Same, Newer };

// Versions compare as decimal numbers ("4.10" is older than "4.5"); a text
// that does not start with a number counts as 0.
VersionOrder CompareVersions(std::string_view published, std::string_view own);

} // namespace lirune::update
