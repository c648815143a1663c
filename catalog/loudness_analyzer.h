#pragma once
// Measures the tracks the index holds as pending, behind the scan: on all
// cores but one, at a lower priority than the scan and the request threads,
// writing each batch of results as it comes, with progress in the log.
// The library is searchable meanwhile; a track's gain appears when measured.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "catalog_db.h"

namespace lirune::catalog {

class LoudnessAnalyzer {
public:
    using LogFn = std::function<void(const std::string&)>;

    // `threads` 0: every core but one (at least one).
    LoudnessAnalyzer(CatalogDb& db, std::filesystem::path musicDir, LogFn log, size_t threads = 0);
    ~LoudnessAnalyzer(); // stops, abandoning the files being decoded

    // Looks for pending tracks now (after a scan); cheap when there are none.
    void wake();

    // No track pending and nothing being measured (for tests and the benchmark).
    bool settled() const;

private:
    void run();
    void measureAll(std::vector<CatalogDb::PendingTrack> tracks);
    void log(const std::string& line) const;

    CatalogDb& m_db;
    std::filesystem::path m_musicDir;
    LogFn m_log;
    size_t m_threads;

    mutable std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    bool m_woken = true;
    bool m_busy = true;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace lirune::catalog
