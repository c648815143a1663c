#pragma once
// Avatars uploaded by the clients, so a LAN without internet can still show
// each user's own picture: PNG and JPEG files of at most 512 KB, stored under
// the SHA-256 of their bytes (the same picture is kept once) and served back
// by that name.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lirune::catalog {

class AvatarStore {
public:
    static constexpr size_t kMaxBytes = 512 * 1024;

    explicit AvatarStore(std::filesystem::path dir) : m_dir(std::move(dir)) {}

    struct Stored {
        std::string name;  // "<64 hex digits>.png" or ".jpg"
        std::string error; // set when nothing was stored
    };
    // Keeps the picture; an error text (and no name) for anything that is
    // not a PNG or JPEG of at most kMaxBytes, or when the folder is unusable.
    Stored put(std::string_view bytes) const;

    struct Picture {
        std::string bytes;
        std::string mime;
    };
    // A stored picture by the name put() gave; nullopt for any other name.
    std::optional<Picture> get(std::string_view name) const;

    const std::filesystem::path& dir() const { return m_dir; }

private:
    std::filesystem::path m_dir;
};

// The lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256Hex(std::string_view bytes);

} // namespace lirune::catalog
