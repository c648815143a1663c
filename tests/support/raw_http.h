#pragma once
// Plain TCP connections from a chosen loopback address, for tests that play
// a LAN peer (127.0.0.2 and up) sending exactly the bytes they want, as
// slowly as they want, reading as little as they want.
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lirune::test {

class RawConnection {
public:
    RawConnection() = default;
    // `receiveBuffer` > 0 makes the socket's receive buffer that small, so
    // that a reader that stops reading stalls the sender soon.
    RawConnection(const std::string& from, uint16_t port, int receiveBuffer = 0) { open(from, port, receiveBuffer); }
    ~RawConnection() { close(); }
    RawConnection(RawConnection&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }
    RawConnection& operator=(RawConnection&& o) noexcept
    {
        std::swap(m_fd, o.m_fd);
        return *this;
    }

    bool open(const std::string& from, uint16_t port, int receiveBuffer = 0)
    {
        close();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)
            close();
        return m_fd >= 0;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool isOpen() const { return m_fd >= 0; }

    bool send(std::string_view bytes)
    {
        while (m_fd >= 0 && !bytes.empty()) {
            ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return m_fd >= 0;
    }

    // Reads what arrives until the peer closes or `timeout` passes; `closed`
    // says whether the peer closed (or reset) the connection.
    std::string receive(std::chrono::milliseconds timeout, bool* closed = nullptr, size_t upTo = SIZE_MAX)
    {
        std::string out;
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_fd >= 0 && out.size() < upTo) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buf[16384];
            ssize_t n = ::recv(m_fd, buf, std::min(sizeof buf, upTo - out.size()), 0);
            if (n <= 0) {
                ended = true;
                break;
            }
            out.append(buf, static_cast<size_t>(n));
        }
        if (closed)
            *closed = ended;
        return out;
    }

    // Whether the peer has closed the connection, waiting up to `timeout`;
    // whatever it sent before is read and dropped.
    bool closedByPeer(std::chrono::milliseconds timeout)
    {
        bool closed = false;
        receive(timeout, &closed);
        return closed;
    }

private:
    int m_fd = -1;
};

// The status code of a raw HTTP answer; 0 when there is none.
inline int statusOf(std::string_view answer)
{
    if (answer.substr(0, 5) != "HTTP/" || answer.size() < 12)
        return 0;
    return std::atoi(std::string(answer.substr(9, 3)).c_str());
}

// The value of a header in a raw HTTP answer (case-insensitive name).
inline std::string headerOf(std::string_view answer, std::string_view name)
{
    std::string lower(answer.substr(0, answer.find("\r\n\r\n")));
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string key = "\r\n" + std::string(name) + ":";
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t at = lower.find(key);
    if (at == std::string::npos)
        return {};
    size_t start = at + key.size();
    size_t end = lower.find("\r\n", start);
    std::string value(answer.substr(start, end - start));
    while (!value.empty() && value.front() == ' ')
        value.erase(0, 1);
    return value;
}

} // namespace lirune::test
