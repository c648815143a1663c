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
    // Against slow and hostile clients; 0 turns a limit off. The machine's
    // own 127.0.0.1 and ::1 are exempt from the per-address ones.
    int requestSeconds = 10;        // to send a whole request, from its first byte or the connection's opening
    int connectionsPerAddress = 16; // open at once from one address
    int writeTimeoutSeconds = 20;   // a reader that takes nothing this long is dropped (127.0.0.1: 120 s at least)
    int keepAliveSeconds = 15;      // an idle kept-alive connection is closed after this (at least 1)
    int maxRanges = 8;              // byte ranges in one request, after overlapping ones are merged
    int avatarUploadsPerMinute = 6; // per address
    int64_t avatarFolderBytes = 50 * 1024 * 1024; // the oldest avatars go first
    // Progress and events, one line at a time; called from the scanning thread.
    std::function<void(const std::string&)> log;
};

} // namespace lirune::catalog
