#pragma once
// The download of a new version's executable. It is saved in a given folder
// under the name the product gives it, never run, and only kept when it
// arrived whole.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "update_description.h"

namespace lirune::update {

// Counters the downloading thread writes and the window reads once a second.
struct DownloadProgress {
    std::atomic<int64_t> received{0};
    std::atomic<int64_t> total{0}; // 0 until the size is known
    std::atomic<bool> cancel{false};
    // Asked as the download runs, on its thread; true stops it (the caller's
    // own cancellation, for instance when the program is ending).
    std::function<bool()> stopRequested;
};

// The title the update window shows for the counters: "已完成：" + p + "%"
// once the size is known, else "准备下载最新版本"; `percent` receives p
// (0 while the size is unknown).
std::string ProgressTitle(int64_t received, int64_t total, int* percent = nullptr);

// "lirune-clientV4.6" / "lirune-serverV4.6" (no ".exe" here); empty when the
// version is not a plain version number (it comes from the network and must
// not name another folder).
std::string DownloadFileName(Program program, std::string_view version);

struct DownloadResult {
    bool ok = false;
    std::string path;  // the saved file when ok
    std::string error; // why not, for the log
};

// Downloads `url` (spaces at both ends removed; http, https or ftp only, TLS
// verified) into `folder`/DownloadFileName. The body must arrive whole, with
// a success status and, when its size was announced, with that size;
// otherwise nothing is left behind. Blocks until done or cancelled.
DownloadResult DownloadUpdate(std::string_view url, const std::string& folder, Program program,
                              std::string_view version, DownloadProgress& progress);

} // namespace lirune::update
