#pragma once
// The local catalogue service: indexes a music folder, then answers the music
// catalogue API, the lyric endpoint, the radio API, the emoticon search and
// the files behind them over HTTP, on its own threads. Embeddable: the
// catalogue program and the server run it in-process.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "catalog_config.h"
#include "scanner.h"

namespace lirune::catalog {

class CatalogService {
public:
    CatalogService();
    ~CatalogService(); // stops
    CatalogService(const CatalogService&) = delete;
    CatalogService& operator=(const CatalogService&) = delete;

    // Opens the index, scans the folder (incrementally; all files with
    // `rescan`), then serves. Blocks for the scan; returns false with
    // lastError() when the folder, the index or the port cannot be used.
    bool start(const CatalogConfig& config);

    // Returns when the service's threads have ended.
    void stop();

    bool isRunning() const;
    uint16_t port() const; // the port bound, also when 0 was asked for
    std::string lastError() const;
    size_t trackCount() const;

    // Scans the folder again while serving; requests see the new library
    // when the scan is done. nullopt when not running or the folder is gone.
    std::optional<ScanStats> rescan(bool force = false);

    // Every track's loudness measured (or found unmeasurable) and written;
    // true too when measuring is off.
    bool loudnessSettled() const;

    // $XDG_CACHE_HOME/lirune (or ~/.cache/lirune) and a name derived from
    // the music folder's path.
    static std::string defaultDatabasePath(const std::string& musicDir);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace lirune::catalog
