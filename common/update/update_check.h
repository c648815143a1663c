#pragma once
// CheckForUpdate: fetches the program's description file from the update
// host and says what the front end should do. Blocks its thread on the
// network: call it on a worker.
#include <string>
#include <string_view>

#include "update_description.h"

namespace lirune::update {

struct UpdateCheckResult {
    enum class Outcome {
        Unreachable, // no answer from the host (or no host configured)
        NoFile,      // the host answered with an error status: nothing published
        NoVersion,   // a file without "最新版本=": "更新失效请联系作者"
        Older,       // the published version is older: "当前版本已是最新"
        Same,        // nothing to do beyond the announcement
        Newer,       // offer the update window
    };
    Outcome outcome = Outcome::Unreachable;
    UpdateDescription description;
    // One line for the log saying what was found (never a message box).
    std::string logLine;
};

// `updateBase` is the host's base address ("http://host:port"); empty means
// no host is configured.
UpdateCheckResult CheckForUpdate(std::string_view updateBase, Program program,
                                 std::string_view ownVersion = ProductVersion);

} // namespace lirune::update
