#include "durable_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lirune {

namespace {

bool fail(std::string* error, const char* step)
{
    if (error)
        *error = std::string(step) + ": " + std::strerror(errno);
    return false;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool writeFileDurably(const std::string& path, std::string_view bytes, std::string* error)
{
    // A unique temporary name in the same folder, so rename() replaces the
    // file in one step.
    std::string tmp = path + ".XXXXXX";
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
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon("write");
        done += static_cast<size_t>(n);
    }
    ::fchmod(fd, 0644);
    if (::fsync(fd) != 0)
        return abandon("fsync");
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
    if (dir < 0)
        return fail(error, "open folder");
    const bool synced = ::fsync(dir) == 0;
    const int saved = errno;
    ::close(dir);
    errno = saved;
    return synced || fail(error, "fsync folder");
}

} // namespace lirune
