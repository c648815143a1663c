#pragma once
// Avatars uploaded by the clients, so a LAN without internet can still show
// each user's own picture: PNG and JPEG files of at most 512 KB, decoded and
// drawn again as a PNG of at most 128 x 128 pixels (so only real pictures
// are kept), stored under the SHA-256 of that PNG (the same picture is kept
// once) and served back by that name. The folder is kept under a byte cap,
// the oldest pictures going first.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace lirune::catalog {

class AvatarStore {
public:
    static constexpr size_t kMaxBytes = 512 * 1024;

    static constexpr int kSide = 128;

    // `maxFolderBytes` 0: no cap.
    explicit AvatarStore(std::filesystem::path dir, int64_t maxFolderBytes = 0)
        : m_dir(std::move(dir)), m_maxFolderBytes(maxFolderBytes)
    {
    }

    struct Stored {
        std::string name;  // "<64 hex digits>.png" (".jpg" from earlier versions)
        std::string error; // set when nothing was stored
    };
    // Keeps the picture; an error text (and no name) for anything that is
    // not a whole PNG or JPEG of at most kMaxBytes, or when the folder is
    // unusable.
    Stored put(std::string_view bytes) const;

    struct Picture {
        std::string bytes;
        std::string mime;
    };
    // A stored picture by the name put() gave; nullopt for any other name.
    std::optional<Picture> get(std::string_view name) const;

    const std::filesystem::path& dir() const { return m_dir; }

private:
    // Removes the oldest pictures, never `keep`, until the folder fits its cap.
    void trim(const std::filesystem::path& keep) const;

    std::filesystem::path m_dir;
    int64_t m_maxFolderBytes;
    mutable std::mutex m_mutex; // one upload changes the folder at a time
};

// The lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256Hex(std::string_view bytes);

} // namespace lirune::catalog
