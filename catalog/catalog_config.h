#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/default_ports.h"

namespace lirune::catalog {

struct CatalogConfig {
    std::string musicDir;
    uint16_t port = ports::kCatalog; // 0: any free port (see CatalogService::port)
    std::string bindAddress = "0.0.0.0";
    std::string dbPath;      // empty: CatalogService::defaultDatabasePath(musicDir)
    std::string emoticonDir; // empty: <musicDir>/emoticons when that folder exists
    std::string avatarDir;   // uploaded avatars; empty: "avatars" beside the index
    // Folder of the update description files served at /gengxin/ (khdgx.txt,
    // fwdgx.txt); empty: none are served.
    std::string announceDir;
    bool rescan = false; // read every file again, changed or not
    bool scan = true;    // false: serve the index as it is, without looking at the folder
    // Measure the loudness of new and changed files behind the scan.
    bool measureLoudness = true;
    size_t loudnessThreads = 0; // 0: every core but one
    // Progress and events, one line at a time; called from the scanning thread.
    std::function<void(const std::string&)> log;
};

} // namespace lirune::catalog
