#pragma once
// Brings the index up to date with a music folder: new and changed files are
// read (tags on several threads), vanished files dropped, unchanged files
// (same size, time, lyric file and folder picture) left alone.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "catalog_db.h"

namespace lirune::catalog {

using LogFn = std::function<void(const std::string&)>;

struct ScanStats {
    size_t files = 0; // audio files found
    size_t read = 0;  // files whose tags were read this time
    size_t added = 0;
    size_t updated = 0;
    size_t removed = 0;
    size_t skipped = 0; // unreadable files (now or earlier)
    double seconds = 0;
    double filesPerSecond() const { return seconds > 0 ? read / seconds : 0; }
};

class Scanner {
public:
    Scanner(CatalogDb& db, std::filesystem::path root, LogFn log);

    // `force` reads every file again. Nothing is changed, and nullopt
    // returned, when the folder cannot be read at all (an unmounted disk must
    // not empty the index).
    std::optional<ScanStats> run(bool force);

private:
    struct Job;
    std::vector<Job> walk(size_t& audioFiles);
    void log(const std::string& line) const;

    CatalogDb& m_db;
    std::filesystem::path m_root;
    LogFn m_log;
};

} // namespace lirune::catalog
