#pragma once
// The server's settings file sys.ini: section "Wind" with the request
// interval, the group name and the voice switch; the room's switches in
// [Lirune].
#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lirune::server {

struct SysIni {
    bool exists = false;
    QString interval;      // "时间间隔"
    QString groupName;     // "群名称"
    QString voiceSelected; // "是否选中": "真", "假" or anything else
    // The room's switches in [Lirune] ("真" or "假"): AllowSkip, FairQueue,
    // VoteSkip; unset when absent or unreadable.
    std::optional<bool> allowSkip;
    std::optional<bool> fairQueue;
    std::optional<bool> voteSkip;
    // The rest of [Lirune]: service addresses and other settings the operator
    // may set by hand (MusicApiBase, RadioApiBase, ...), as read. A switch
    // above with a value that is not a yes or no stays here, to be reported.
    std::vector<std::pair<std::string, std::string>> extra;

    // What the server writes whenever one of them changes, and at exit.
    struct Values {
        QString interval;
        QString groupName;
        bool voiceOn = true;
        bool allowSkip = false;
        bool fairQueue = false;
        bool voteSkip = false;
    };

    static SysIni load(const QString& path);
    // Writes the values, keeping whatever else the file holds.
    static bool save(const QString& path, const Values& values);
};

} // namespace lirune::server
