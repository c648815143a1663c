#pragma once
// The server's settings file sys.ini: section "Wind" with the request
// interval, the group name and the voice switch.
#include <QString>
#include <string>
#include <utility>
#include <vector>

namespace lirune::server {

struct SysIni {
    bool exists = false;
    QString interval;      // "时间间隔"
    QString groupName;     // "群名称"
    QString voiceSelected; // "是否选中": "真", "假" or anything else
    // The extra section [Lirune]: service addresses and other settings the
    // operator may set by hand (MusicApiBase, RadioApiBase, ...), as read.
    std::vector<std::pair<std::string, std::string>> extra;

    static SysIni load(const QString& path);
    // Writes the three keys, keeping whatever else the file holds.
    static bool save(const QString& path, const QString& interval, const QString& groupName, bool voiceOn);
};

} // namespace lirune::server
