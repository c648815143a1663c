/*
 * Replaces a file by writing a unique temporary beside it, syncing it, renaming it over the target
 * and syncing the folder. removeLeftoverTemporaries finds temporaries a crash left behind by the
 * same pattern: kTemporarySuffix's six X's are what mkostemp fills, and isTemporarySuffix accepts
 * six letters or digits. fail() builds the error text from errno, so each cleanup path restores
 * errno before calling it.
 */
#include "durable_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lirune {

namespace {

constexpr std::string_view kTemporarySuffix = "XXXXXX";

// Formats "step: reason" from the current errno and always returns false, so callers can return it
// directly; error may be null.
bool fail(std::string* error, const char* step)
{
    if (error)
        *error = std::string(step) + ": " + std::strerror(errno);
    return false;
}

// "a/b" gives "a", "/b" gives "/", and "b" gives ".".
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

namespace {

// What mkostemp puts in place of "XXXXXX".
bool isTemporarySuffix(std::string_view s)
{
    if (s.size() != kTemporarySuffix.size())
        return false;
    for (const char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

std::vector<std::string> removeLeftoverTemporaries(const std::string& path)
{
    std::vector<std::string> removed;
    const std::string folder = folderOf(path);
    // With no slash in path, rfind gives npos and npos + 1 wraps to 0, so the whole path is the
    // prefix: "data.json" matches "data.json." followed by six letters or digits.
    const std::string prefix = path.substr(path.rfind('/') + 1) + ".";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return removed;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (!name.starts_with(prefix) || !isTemporarySuffix(name.substr(prefix.size())))
            continue;
        // Only a plain file: a folder or a link of that name is not ours.
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW makes a link report itself rather than its target, so S_ISREG turns
        // links away as well as folders.
        if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlinkat(::dirfd(dir), e->d_name, 0) == 0)
            removed.emplace_back(name);
    }
    ::closedir(dir);
    return removed;
}

bool writeFileDurably(const std::string& path, std::string_view bytes, std::string* error)
{
    // A unique temporary name in the same folder, so rename() replaces the
    // file in one step.
    std::string tmp = path + "." + std::string(kTemporarySuffix);
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, "create");
    const auto abandon = [&](const char* step) {
        const int saved = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        errno = saved;
        return fail(error, step);
    };
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried; a zero return counts as failure so the loop cannot spin
        // without progress.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon("write");
        done += static_cast<size_t>(n);
    }
    ::fchmod(fd, 0644);
    if (::fsync(fd) != 0)
        return abandon("fsync");
    // This fails before the rename, so the temporary is removed and path is as it was.
    if (::close(fd) != 0) {
        ::unlink(tmp.c_str());
        return fail(error, "close");
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return fail(error, "rename");
    }
    // The new name lives in the folder: without this a crash may bring the
    // old file back.
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The rename has already happened here, so a false return leaves the new contents at path,
    // only without the folder flush.
    if (dir < 0)
        return fail(error, "open folder");
    const bool synced = ::fsync(dir) == 0;
    // errno is kept across close() so the error names the fsync's reason.
    const int saved = errno;
    ::close(dir);
    errno = saved;
    return synced || fail(error, "fsync folder");
}

} // namespace lirune
