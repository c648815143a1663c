#pragma once
// The pictures of the emoticon folder, found by words of their file and
// folder names. Each picture has a numeric id derived from its path, so its
// address stays the same while the file does.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirune::catalog {

class EmoticonIndex {
public:
    struct Entry {
        int64_t id = 0;
        std::string name;      // file name without extension, UTF-8
        std::string extension; // lower case, without the dot
        std::filesystem::path file;
        std::string searchText; // folder and file name, lower case
    };

    explicit EmoticonIndex(std::filesystem::path dir);

    // Pictures whose folder or file name contains the keyword (every picture
    // for an empty keyword), at most `max`. The folder is listed again when
    // the last listing is older than a few seconds.
    std::vector<Entry> search(std::string_view keyword, size_t max);
    std::optional<Entry> find(int64_t id);

private:
    void refreshIfStale();

    std::filesystem::path m_dir;
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::chrono::steady_clock::time_point m_listedAt{};
    bool m_listed = false;
};

} // namespace lirune::catalog
