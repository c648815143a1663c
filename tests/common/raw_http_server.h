#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests that must see the exact bytes
// a client sends: every request is recorded as it arrived, and a handler
// writes the response bytes itself (or none at all, to play a server that
// never answers). Connections stay open for further requests unless the
// response says "Connection: close".
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lirune::test {

struct RawRequest {
    std::string head; // request line and header lines, up to and including the empty line
    std::string body;
    int connection = 0; // which accepted connection carried it, from 1

    std::string requestLine() const { return head.substr(0, head.find("\r\n")); }
    // The request target of the request line ("/path?query" or an absolute URL).
    std::string target() const
    {
        std::string line = requestLine();
        std::size_t a = line.find(' ');
        std::size_t b = line.rfind(' ');
        return (a == std::string::npos || b <= a) ? std::string() : line.substr(a + 1, b - a - 1);
    }
    // The header lines after the request line, each ending in CR LF, without
    // the final empty line.
    std::string headerLines() const
    {
        std::size_t first = head.find("\r\n");
        return first == std::string::npos ? std::string() : head.substr(first + 2, head.size() - first - 4);
    }
};

// A complete response: status line, the given header lines, Content-Length
// and the body.
inline std::string httpResponse(int status, const std::string& body, const std::vector<std::string>& headers = {},
                                const std::string& reason = "OK")
{
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const std::string& h : headers)
        out += h + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return out;
}

class RawHttpServer {
public:
    // Returns the response bytes, or nothing to leave the request unanswered
    // until the server stops.
    using Handler = std::function<std::optional<std::string>(const RawRequest&)>;

    // Listens on 127.0.0.1 at a free port, or on the given loopback address
    // and port (bound() tells whether that was free).
    explicit RawHttpServer(Handler handler, const char* address = "127.0.0.1", int port = 0)
        : m_handler(std::move(handler))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = ::inet_addr(address);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        m_bound = ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::listen(m_listen, 64);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_acceptThread = std::thread([this] { acceptLoop(); });
    }

    ~RawHttpServer()
    {
        m_stop = true;
        m_acceptThread.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            threads.swap(m_connections);
        }
        for (auto& t : threads)
            t.join();
        ::close(m_listen);
    }

    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    bool bound() const { return m_bound; }
    int port() const { return m_port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    std::vector<RawRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    int connectionCount() const { return m_connectionCount; }

private:
    bool waitReadable(int fd)
    {
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, 20);
            if (r > 0)
                return true;
            if (r < 0)
                return false;
        }
        return false;
    }

    void acceptLoop()
    {
        while (waitReadable(m_listen)) {
            int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                continue;
            int id = ++m_connectionCount;
            std::lock_guard lock(m_mutex);
            m_connections.emplace_back([this, fd, id] { serve(fd, id); });
        }
    }

    void serve(int fd, int id)
    {
        std::string buffer;
        for (;;) {
            std::size_t headEnd;
            while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
                if (!readMore(fd, buffer))
                    return finish(fd);
            RawRequest request;
            request.connection = id;
            request.head = buffer.substr(0, headEnd + 4);
            std::size_t length = contentLength(request.head);
            while (buffer.size() < headEnd + 4 + length)
                if (!readMore(fd, buffer))
                    return finish(fd);
            request.body = buffer.substr(headEnd + 4, length);
            buffer.erase(0, headEnd + 4 + length);
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            std::optional<std::string> response = m_handler(request);
            if (!response) {
                while (!m_stop)
                    ::poll(nullptr, 0, 20);
                return finish(fd);
            }
            std::size_t sent = 0;
            while (sent < response->size()) {
                ssize_t n = ::send(fd, response->data() + sent, response->size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return finish(fd);
                sent += static_cast<std::size_t>(n);
            }
            if (response->find("Connection: close\r\n") != std::string::npos)
                return finish(fd);
        }
    }

    // Appends what the peer sent next; false when it closed or the server stops.
    bool readMore(int fd, std::string& buffer)
    {
        char chunk[8192];
        if (!waitReadable(fd))
            return false;
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    static void finish(int fd) { ::close(fd); }

    static std::size_t contentLength(const std::string& head)
    {
        std::string lower = head;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::size_t at = lower.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connectionCount{0};
    bool m_bound = false;
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    std::vector<std::thread> m_connections;
    std::vector<RawRequest> m_requests;
};

// A port on 127.0.0.1 that nothing listens on.
inline int closedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

} // namespace lirune::test
