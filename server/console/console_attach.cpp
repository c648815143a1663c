/*
 * Runs the client side of the console socket. attachConsoleIfAsked finds --console in the
 * arguments and hands the path, or the default, to attachConsole. attachConsole connects and then
 * polls the socket and standard input together. Input is forwarded as it arrives, and each newline
 * counts one pending answer; each NUL byte from the server ends one answer. The loop ends when
 * input is closed and no answers are pending, or when the socket closes, or when a poll, read or
 * write fails.
 */
#include "server/console/console_attach.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lirune::server {

namespace {

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // A partial write advances the pointer and loops again; an interrupted write retries; zero
        // or any other error gives up.
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::optional<int> attachConsoleIfAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--console") != 0)
            continue;
        // The next argument is the path unless it starts with "--": "--console /tmp/c.sock" uses
        // /tmp/c.sock, while "--console --verbose" uses the default.
        const bool pathGiven = i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0;
        return attachConsole(pathGiven ? argv[i + 1] : kDefaultConsoleSocket);
    }
    return std::nullopt;
}

int attachConsole(const std::string& socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path plus its terminating NUL must fit in sun_path, so a path exactly as long as the
    // array is refused.
    if (socketPath.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "控制台套接字路径太长：%s\n", socketPath.c_str());
        return 1;
    }
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "无法连接服务端控制台 %s：%s\n", socketPath.c_str(), std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return 1;
    }

    // Lines sent whose answer (ended by a NUL byte) has not come yet.
    long pending = 0;
    bool inputOpen = true;
    char lastSent = '\n';
    char buffer[4096];
    while (inputOpen || pending > 0) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        // Once input is closed only the socket is polled, so a standard input at its end cannot
        // keep waking the loop.
        if (::poll(fds, inputOpen ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break; // the server went (after "quit", or it stopped)
            std::string_view chunk(buffer, static_cast<size_t>(n));
            for (size_t end; (end = chunk.find('\0')) != std::string_view::npos; chunk.remove_prefix(end + 1)) {
                std::fwrite(chunk.data(), 1, end, stdout);
                --pending;
            }
            std::fwrite(chunk.data(), 1, chunk.size(), stdout);
            std::fflush(stdout);
        }
        if (inputOpen && fds[1].revents) {
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                inputOpen = false;
                // A last line without its line end is still a command.
                if (lastSent != '\n' && writeAll(fd, "\n", 1))
                    ++pending;
                continue;
            }
            const std::string_view chunk(buffer, static_cast<size_t>(n));
            lastSent = chunk.back();
            for (char c : chunk)
                pending += c == '\n';
            if (!writeAll(fd, chunk.data(), chunk.size()))
                break;
        }
    }
    ::close(fd);
    return 0;
}

} // namespace lirune::server
