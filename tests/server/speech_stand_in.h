/*
 * Runs a loopback HTTP/1.1 server on a kernel-chosen port, serving one connection at a time on a
 * thread that the constructor starts. serve polls the listener every 20 ms so that it notices the
 * destructor's stop flag. answer reads until the header block and its Content-Length body have
 * arrived, then splits out the method, target and body and calls the handler. It records the
 * request under the mutex and writes a Connection: close reply. requests() returns a copy, so a
 * test can read it while the thread is still serving.
 */
#pragma once
// A small HTTP/1.1 service on 127.0.0.1 standing in for the external speech
// services. It keeps every request byte for byte, so tests can check exact
// request lines and header blocks, and answers each from a handler.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lirune::test {

using namespace lirune::server;

struct StandInRequest {
    std::string raw;    // request line, headers and body as received
    std::string method; // "GET", "POST"
    std::string target; // path and query
    std::string body;
};

struct StandInResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
};

class SpeechStandIn {
public:
    using Handler = std::function<StandInResponse(const StandInRequest&)>;

    explicit SpeechStandIn(Handler handler) : m_handler(std::move(handler))
    {
        // A zeroed address has port 0, so bind lets the kernel choose the port and getsockname
        // reads it back. If any of the three calls fails, m_port stays 0.
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::listen(m_listener, 8) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~SpeechStandIn()
    {
        // The flag is seen at the next poll timeout, which is 20 ms while idle. A connection still
        // inside answer can hold up join for as long as its own 5-second waits last.
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }

    int port() const { return m_port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    std::vector<StandInRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd waiting{m_listener, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection >= 0) {
                answer(connection);
                ::close(connection);
            }
        }
    }

    static std::size_t contentLength(const std::string& head)
    {
        std::string lower = head;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = lower.find("\r\ncontent-length:");
        // 17 is the length of "\r\ncontent-length:". The match is found in a lowercased copy, but
        // the number is read from the original head, where the offsets are the same. stoul skips
        // the spaces before the digits. With no such header, the body length is 0.
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
    }

    void answer(int connection)
    {
        std::string raw;
        char buffer[4096];
        std::size_t headEnd = std::string::npos;
        // Keeps reading until the blank line has arrived and the body is complete. For example, a
        // head ending at offset 100 with Content-Length 5 needs 100 + 4 + 5 = 109 bytes.
        while (headEnd == std::string::npos || raw.size() < headEnd + 4 + contentLength(raw.substr(0, headEnd))) {
            pollfd readable{connection, POLLIN, 0};
            // A peer that stays silent for 5 seconds, or that closes, is dropped without calling
            // the handler or recording anything.
            if (::poll(&readable, 1, 5000) <= 0)
                return;
            const ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
            if (got <= 0)
                return;
            raw.append(buffer, static_cast<std::size_t>(got));
            headEnd = raw.find("\r\n\r\n");
        }
        StandInRequest request;
        request.raw = raw;
        request.method = raw.substr(0, raw.find(' '));
        const std::size_t targetStart = raw.find(' ') + 1;
        request.target = raw.substr(targetStart, raw.find(' ', targetStart) - targetStart);
        request.body = raw.substr(headEnd + 4);
        const StandInResponse response = m_handler(request);
        {
            std::lock_guard lock(m_mutex);
            // The request is recorded after the handler returns, so a handler sees only earlier
            // requests in requests().
            m_requests.push_back(request);
        }
        const std::string reply = "HTTP/1.1 " + std::to_string(response.status) +
                                  " X\r\nContent-Type: " + response.contentType +
                                  "\r\nContent-Length: " + std::to_string(response.body.size()) +
                                  "\r\nConnection: close\r\n\r\n" + response.body;
        std::size_t sent = 0;
        while (sent < reply.size()) {
            // MSG_NOSIGNAL stops a peer that has already closed from raising SIGPIPE in the test
            // process. The loop resends what a partial send left over.
            const ssize_t n = ::send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
    }

    Handler m_handler;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<StandInRequest> m_requests;
    std::thread m_thread;
};

} // namespace lirune::test
