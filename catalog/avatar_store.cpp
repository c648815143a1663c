#include "avatar_store.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <regex>

#include "tag_reader.h"

namespace fs = std::filesystem;

namespace lirune::catalog {

namespace {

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
    std::string extension;
    if (mime == "image/png")
        extension = ".png";
    else if (mime == "image/jpeg")
        extension = ".jpg";
    else
        return {{}, "only PNG and JPEG pictures are accepted"};

    const std::string name = sha256Hex(bytes) + extension;
    std::error_code ec;
    fs::create_directories(m_dir, ec);
    const fs::path target = m_dir / name;
    if (fs::exists(target, ec))
        return {name, {}};
    // A temporary file of our own (created exclusively), renamed into place,
    // so a reader never sees half a picture.
    std::random_device random;
    const fs::path temp = m_dir / (".upload-" + std::to_string(random()) + "-" + std::to_string(::getpid()));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return {{}, "the avatar folder cannot be written"};
    const bool written = writeAll(fd, bytes);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temp.c_str(), target.c_str()) != 0) {
        fs::remove(temp, ec);
        return {{}, "the avatar folder cannot be written"};
    }
    return {name, {}};
}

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
    if (bytes.size() > kMaxBytes)
        return std::nullopt;
    std::string mime = sniffPictureType(bytes);
    if (mime != "image/png" && mime != "image/jpeg")
        return std::nullopt;
    return Picture{std::move(bytes), std::move(mime)};
}

} // namespace lirune::catalog
