/*
 * Stores avatars in one folder as files named by the SHA-256 of their redrawn PNG, and reads them
 * back. put() checks size and type and redraws the picture. Under the mutex it then either
 * refreshes an existing file's time or writes a new file through an exclusively created temporary
 * file and a rename, and finally calls trim(). trim() deletes the oldest files until the folder
 * fits its byte cap. get() accepts only hash-shaped names and rechecks size and type on what it
 * reads.
 */
#include "avatar_store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <regex>
#include <vector>

#include "avatar_picture.h"
#include "tag_reader.h"

namespace fs = std::filesystem;

namespace lirune::catalog {

namespace {

// write() may write less than asked, so the loop continues until all bytes are out. Zero or an
// error counts as failure.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n <= 0)
            return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

} // namespace

// Lowercase hex of the digest, two characters per byte, so 64 characters for SHA-256.
std::string sha256Hex(std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

AvatarStore::Stored AvatarStore::put(std::string_view bytes) const
{
    if (bytes.empty())
        return {{}, "no picture was sent"};
    if (bytes.size() > kMaxBytes)
        return {{}, "the picture is larger than 512 KB"};
    const std::string mime = sniffPictureType(bytes);
    if (mime != "image/png" && mime != "image/jpeg")
        return {{}, "only PNG and JPEG pictures are accepted"};
    const std::string png = redrawAvatar(bytes, kSide);
    if (png.empty())
        return {{}, "the picture cannot be read"};

    // The hash is taken over the redrawn PNG, not the upload. Uploads that redraw to identical
    // pixels share one file.
    const std::string name = sha256Hex(png) + ".png";
    std::lock_guard lock(m_mutex);
    std::error_code ec;
    fs::create_directories(m_dir, ec);
    const fs::path target = m_dir / name;
    if (fs::exists(target, ec)) {
        // Kept again: it counts as new for the cap.
        fs::last_write_time(target, fs::file_time_type::clock::now(), ec);
        return {name, {}};
    }
    // A temporary file of our own (created exclusively), renamed into place,
    // so a reader never sees half a picture.
    std::random_device random;
    // The random number and process id keep concurrent writers from choosing the same temporary
    // name. O_EXCL refuses an existing one anyway.
    const fs::path temp = m_dir / (".upload-" + std::to_string(random()) + "-" + std::to_string(::getpid()));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return {{}, "the avatar folder cannot be written"};
    const bool written = writeAll(fd, png);
    const bool closed = ::close(fd) == 0;
    // On any failure the temporary file is removed, so no partial file is left under a hash name.
    if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0) {
        fs::remove(temp, ec);
        return {{}, "the avatar folder cannot be written"};
    }
    // The new file is spared, so it survives even when the folder is over its cap.
    trim(target);
    return {name, {}};
}

// A cap of zero or less means no limit. Files whose size or time cannot be read are ignored, both
// in the total and as candidates.
void AvatarStore::trim(const fs::path& keep) const
{
    if (m_maxFolderBytes <= 0)
        return;
    struct Entry {
        fs::file_time_type time;
        fs::path path;
        int64_t size;
    };
    std::vector<Entry> entries;
    int64_t total = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(m_dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc))
            continue;
        const auto size = static_cast<int64_t>(it->file_size(fileEc));
        const auto time = it->last_write_time(fileEc);
        if (fileEc)
            continue;
        total += size;
        // The kept file still counts toward the total. With a cap of 1000 and files of 600
        // (oldest), 300 and a new 400, the total is 1300. Removing the 600 leaves 700 and stops.
        if (it->path() != keep)
            entries.push_back({time, it->path(), size});
    }
    // Oldest write time first. put() refreshes the time of a re-uploaded file, so recently
    // uploaded pictures go last.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
    for (const Entry& e : entries) {
        if (total <= m_maxFolderBytes)
            break;
        if (fs::remove(e.path, ec))
            total -= e.size;
    }
}

// Returns the stored bytes and their sniffed type, or nothing when the name is malformed, the file
// is missing or the content fails the checks.
std::optional<AvatarStore::Picture> AvatarStore::get(std::string_view name) const
{
    // Only names put() hands out: no path is ever taken from a request.
    static const std::regex valid("[0-9a-f]{64}\\.(png|jpg)");
    if (!std::regex_match(name.begin(), name.end(), valid))
        return std::nullopt;
    std::ifstream in(m_dir / std::string(name), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The size and type are checked again on the bytes read, so only a bounded PNG or JPEG is ever
    // served.
    if (bytes.size() > kMaxBytes)
        return std::nullopt;
    std::string mime = sniffPictureType(bytes);
    if (mime != "image/png" && mime != "image/jpeg")
        return std::nullopt;
    return Picture{std::move(bytes), std::move(mime)};
}

} // namespace lirune::catalog
