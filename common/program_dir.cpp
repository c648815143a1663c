/*
 * Decides whether settings may sit in a program's folder: resolved, writable, and outside the
 * system's program folders.
 */
#include "program_dir.h"

#include <filesystem>
#include <unistd.h>

namespace lirune {

bool settingsBesideProgram(const std::string& programDir)
{
    std::error_code ec;
    const std::string dir = std::filesystem::weakly_canonical(programDir, ec).string();
    if (dir.empty() || ec)
        return false;
    for (const char* system : {"/usr", "/bin", "/sbin"}) {
        const std::string prefix = system;
        // Matching the prefix plus "/" catches "/usr/local" but lets "/usrdata" through.
        if (dir == prefix || dir.rfind(prefix + "/", 0) == 0)
            return false;
    }
    return std::filesystem::is_directory(dir, ec) && ::access(dir.c_str(), W_OK) == 0;
}

} // namespace lirune
