/*
 * Accepts TCP connections and reads request heads on the thread that calls run(), then hands each
 * connection with a complete head to a worker pool. A worker runs Serve over a GateStream that
 * first replays the buffered head and then reads the socket. Afterwards it either closes the
 * connection or queues it in `returned` and signals the eventfd, so the gate thread can wait on it
 * again. Limit counts, the `busy` set and the return queue are shared under Impl::mutex. `waiting`
 * and the epoll set belong to the gate thread alone.
 */
#include "http_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include <httplib.h>

namespace lirune::catalog {
namespace {

using Clock = std::chrono::steady_clock;

// Largest head held while waiting for its blank line; a longer one is answered with 431 and the
// connection is closed.
constexpr size_t kMaxHeadBytes = 16 * 1024;
// Body reads when the request deadline is off.
constexpr int kReadTimeoutMs = 5000;
// The server's own player reads from 127.0.0.1 and may hold its reading for
// as long as the operator pauses a song larger than its cache.
constexpr int kLoopbackWriteTimeoutMs = 120000;

void addressOf(const sockaddr_storage& sa, std::string& ip, int& port)
{
    char buf[INET6_ADDRSTRLEN] = {};
    if (sa.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&sa);
        inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
        port = ntohs(in->sin_port);
    } else if (sa.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&sa);
        inet_ntop(AF_INET6, &in6->sin6_addr, buf, sizeof buf);
        port = ntohs(in6->sin6_port);
    }
    ip = buf;
    // An IPv4 peer on a dual-stack socket counts as its IPv4 address.
    if (ip.rfind("::ffff:", 0) == 0 && ip.find('.') != std::string::npos)
        ip = ip.substr(7);
}

// Milliseconds until the deadline in poll() form: 0 once it has passed, so a wait fails at once,
// and capped at 2^30 so it fits an int.
int msUntil(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Also accepts bare LF line ends. `from` lets a caller search only near newly added bytes.
bool headComplete(const std::string& buf, size_t from)
{
    return buf.find("\r\n\r\n", from) != std::string::npos || buf.find("\n\n", from) != std::string::npos;
}

struct Conn {
    int fd = -1;
    std::string peer;
    int peerPort = 0;
    std::string local;
    int localPort = 0;
    // Set for loopback peers. They are left out of perAddress and get the longer write time-out.
    bool exempt = false;
    std::string buf; // read ahead of the handler, from `pos` on
    size_t pos = 0;
    Clock::time_point deadline = Clock::time_point::max();
    // Requests handed to workers so far; counted in work().
    size_t served = 0;

    size_t buffered() const { return buf.size() - pos; }
    void compact()
    {
        buf.erase(0, pos);
        pos = 0;
    }
};

// The request's bytes as the handlers read them: the head the gate already
// holds, then the socket, within the request deadline; writes give up when
// the reader has taken nothing for the write time-out.
class GateStream final : public httplib::Stream {
public:
    GateStream(Conn& c, const GateLimits& limits) : m_c(c), m_limits(limits) {}

    // Buffered head bytes count as readable without polling the socket.
    bool is_readable() const override { return m_c.buffered() > 0 || waitFor(POLLIN, readWaitMs()); }
    bool is_writable() const override { return waitFor(POLLOUT, writeWaitMs()); }

    // Serves buffered bytes first, then reads the socket without blocking and waits for input up
    // to the read limit. Returns 0 at end of stream, and -1 on error or when the wait runs out.
    ssize_t read(char* ptr, size_t size) override
    {
        if (size_t have = m_c.buffered()) {
            size_t n = std::min(have, size);
            std::memcpy(ptr, m_c.buf.data() + m_c.pos, n);
            m_c.pos += n;
            return static_cast<ssize_t>(n);
        }
        for (;;) {
            ssize_t n = ::recv(m_c.fd, ptr, size, MSG_DONTWAIT);
            if (n >= 0)
                return n;
            if (errno == EINTR)
                continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLIN, readWaitMs()))
                return -1;
        }
    }

    // Either sends the whole buffer, waiting for room between partial sends, or returns -1 on an
    // error or when no room appears within the write wait.
    ssize_t write(const char* ptr, size_t size) override
    {
        size_t done = 0;
        while (done < size) {
            ssize_t n = ::send(m_c.fd, ptr + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(POLLOUT, writeWaitMs()))
                continue;
            return -1;
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = m_c.peer;
        port = m_c.peerPort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip = m_c.local;
        port = m_c.localPort;
    }
    socket_t socket() const override { return m_c.fd; }

private:
    // With the request deadline on, reads may last only until the deadline; otherwise each wait is
    // 5 s.
    int readWaitMs() const { return m_limits.requestSeconds > 0 ? msUntil(m_c.deadline) : kReadTimeoutMs; }
    // -1 makes poll wait without end. For example, with 20 s configured, a remote peer gets 20000
    // ms and a loopback peer gets 120000 ms.
    int writeWaitMs() const
    {
        if (m_limits.writeTimeoutSeconds <= 0)
            return -1;
        return std::max(m_limits.writeTimeoutSeconds * 1000, m_c.exempt ? kLoopbackWriteTimeoutMs : 0);
    }
    // Hang-up and error count as ready, so the following recv or send reports the end itself.
    bool waitFor(short events, int ms) const
    {
        pollfd p{m_c.fd, events, 0};
        for (;;) {
            int r = ::poll(&p, 1, ms);
            if (r < 0 && errno == EINTR)
                continue;
            return r > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
        }
    }

    Conn& m_c;
    const GateLimits& m_limits;
};

} // namespace

struct HttpGate::Impl {
    GateLimits limits;
    Serve serve;
    int listenFd = -1;
    int epollFd = -1;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::unique_ptr<httplib::ThreadPool> pool;

    // Owned by the gate thread: the connections it is waiting on.
    std::unordered_map<int, Conn*> waiting;

    // The handler threads and the gate thread both touch these members.
    std::mutex mutex; // guards what follows
    std::deque<Conn*> returned;  // from workers, to wait for their next request
    std::set<int> busy;          // with a worker now
    std::map<std::string, int> perAddress;
    size_t total = 0;

    Clock::time_point requestDeadline() const
    {
        return limits.requestSeconds > 0 ? Clock::now() + std::chrono::seconds(limits.requestSeconds)
                                         : Clock::time_point::max();
    }

    void wake() const
    {
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }

    // Undoes acceptAll's counting: the per-address count is dropped only for non-exempt peers, and
    // the entry is erased at zero. The caller must already have removed `c` from `waiting`.
    void close(Conn* c)
    {
        {
            std::lock_guard lock(mutex);
            if (!c->exempt) {
                auto it = perAddress.find(c->peer);
                if (it != perAddress.end() && --it->second <= 0)
                    perAddress.erase(it);
            }
            --total;
        }
        ::close(c->fd);
        delete c;
    }

    // A short last answer, as far as the socket takes it at once.
    static void say(int fd, const char* answer)
    {
        [[maybe_unused]] auto n = ::send(fd, answer, std::strlen(answer), MSG_DONTWAIT | MSG_NOSIGNAL);
    }

    // Accepts until the non-blocking listen socket runs dry. Each connection is counted, or
    // refused with 503, before any byte is read.
    void acceptAll()
    {
        for (;;) {
            sockaddr_storage sa{};
            socklen_t len = sizeof sa;
            int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return; // EAGAIN, or out of descriptors: the backlog waits
            }
            auto* c = new Conn;
            c->fd = fd;
            addressOf(sa, c->peer, c->peerPort);
            sockaddr_storage local{};
            socklen_t localLen = sizeof local;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) == 0)
                addressOf(local, c->local, c->localPort);
            c->exempt = isLoopbackExempt(c->peer);
            bool admitted = true;
            {
                std::lock_guard lock(mutex);
                // operator[] may create a zero entry; the erase below removes it again, so exempt
                // or refused peers leave no entry behind.
                int& count = perAddress[c->peer];
                // The global cap applies to every peer, including loopback. The per-address cap
                // applies only to others, and only when it is above 0.
                if (total >= limits.maxConnections ||
                    (!c->exempt && limits.connectionsPerAddress > 0 && count >= limits.connectionsPerAddress))
                    admitted = false;
                if (admitted) {
                    ++total;
                    if (!c->exempt)
                        ++count;
                }
                if (count == 0)
                    perAddress.erase(c->peer);
            }
            if (!admitted) {
                say(fd, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                ::close(fd);
                delete c;
                continue;
            }
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // The first head's deadline counts from the connection's opening.
            c->deadline = requestDeadline();
            wait(c);
        }
    }

    // A complete head already buffered, such as a pipelined request left after the last answer, is
    // dispatched at once without touching epoll. Otherwise the connection is registered and
    // recorded in `waiting`.
    void wait(Conn* c)
    {
        if (c->buffered() > 0 && headComplete(c->buf, c->pos)) {
            dispatch(c);
            return;
        }
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.fd = c->fd;
        waiting[c->fd] = c;
        epoll_ctl(epollFd, EPOLL_CTL_ADD, c->fd, &ev);
    }

    // Runs on the gate thread. It drains the socket until it would block and dispatches as soon as
    // a head is complete. A zero read (peer closed) or a real error closes the connection.
    void readable(Conn* c)
    {
        char chunk[4096];
        for (;;) {
            ssize_t n = ::recv(c->fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                // The deadline runs from a request's first byte; later bytes do not move it.
                if (c->buffered() == 0) {
                    c->compact();
                    // The first request's deadline was set at accept. Later requests get a new one
                    // here, when their first byte arrives.
                    if (c->served > 0)
                        c->deadline = requestDeadline();
                }
                // Backs up three bytes so a "\r\n\r\n" split across two reads is still found.
                const size_t from = c->buf.size() >= 3 ? c->buf.size() - 3 : 0;
                c->buf.append(chunk, static_cast<size_t>(n));
                if (headComplete(c->buf, from)) {
                    unwait(c);
                    dispatch(c);
                    return;
                }
                if (c->buffered() > kMaxHeadBytes) {
                    unwait(c);
                    say(c->fd, "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n"
                               "Connection: close\r\n\r\n");
                    close(c);
                    return;
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            unwait(c);
            close(c);
            return;
        }
    }

    void unwait(Conn* c)
    {
        epoll_ctl(epollFd, EPOLL_CTL_DEL, c->fd, nullptr);
        waiting.erase(c->fd);
    }

    // Marked busy before enqueueing, so run() can shut the socket down if the gate stops while the
    // worker holds it.
    void dispatch(Conn* c)
    {
        {
            std::lock_guard lock(mutex);
            busy.insert(c->fd);
        }
        pool->enqueue([this, c] { work(c); });
    }

    // Runs on a pool thread. For example, the 1000th request on one connection is served with last
    // set, and the connection is then closed. A kept connection keeps its unread bytes; its
    // deadline becomes a fresh request deadline if bytes are already buffered, or the keep-alive
    // time (at least 1 s) if the buffer is empty.
    void work(Conn* c)
    {
        GateStream stream(*c, limits);
        const bool last = stopping || ++c->served >= HttpGate::kRequestsPerConnection;
        bool closed = false;
        const bool ok = serve(stream, last, closed);
        {
            std::lock_guard lock(mutex);
            busy.erase(c->fd);
        }
        if (!ok || closed || last || stopping) {
            close(c);
            return;
        }
        c->compact();
        c->deadline = c->buffered() > 0 ? requestDeadline()
                                        : Clock::now() + std::chrono::seconds(std::max(1, limits.keepAliveSeconds));
        {
            std::lock_guard lock(mutex);
            returned.push_back(c);
        }
        wake();
    }

    // Clears the eventfd counter, which may cover several wakes, and then takes every queued
    // connection. wait() runs outside the lock, because it may call dispatch, which locks again.
    void takeReturned()
    {
        uint64_t count = 0;
        [[maybe_unused]] auto n = ::read(wakeFd, &count, sizeof count);
        std::deque<Conn*> back;
        {
            std::lock_guard lock(mutex);
            back.swap(returned);
        }
        for (Conn* c : back)
            wait(c);
    }

    // Collects the late connections first, because unwait erases from the map being walked.
    void sweep()
    {
        const auto now = Clock::now();
        std::vector<Conn*> late;
        for (auto& [fd, c] : waiting)
            if (c->deadline <= now)
                late.push_back(c);
        for (Conn* c : late) {
            unwait(c);
            close(c);
        }
    }
};

HttpGate::HttpGate(GateLimits limits, Serve serve) : m_impl(std::make_unique<Impl>())
{
    m_impl->limits = limits;
    m_impl->serve = std::move(serve);
}

HttpGate::~HttpGate()
{
    stop();
    if (m_impl->listenFd >= 0)
        ::close(m_impl->listenFd);
    if (m_impl->epollFd >= 0)
        ::close(m_impl->epollFd);
    if (m_impl->wakeFd >= 0)
        ::close(m_impl->wakeFd);
}

// Compares exact text, so an IPv4-mapped loopback already reduced by addressOf also matches.
bool HttpGate::isLoopbackExempt(const std::string& address)
{
    return address == "127.0.0.1" || address == "::1";
}

// Tries each resolved address until one binds and listens. An empty host passes null to
// getaddrinfo, so the wildcard address is used. IPv6 sockets are opened dual-stack. Port 0 yields
// the port the kernel chose, read back by getsockname. The listen and wake descriptors are then
// registered with a new epoll set.
int HttpGate::bind(const std::string& host, uint16_t port)
{
    Impl& d = *m_impl;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        // Not SO_REUSEPORT: a second service on the same port must fail, not
        // silently take half the requests.
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (a->ai_family == AF_INET6) {
            int no = 0;
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
        }
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 512) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(list);
    if (fd < 0)
        return -1;
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    std::string ip;
    int bound = 0;
    addressOf(sa, ip, bound);
    d.listenFd = fd;
    d.epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    d.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = d.listenFd;
    epoll_ctl(d.epollFd, EPOLL_CTL_ADD, d.listenFd, &ev);
    ev.data.fd = d.wakeFd;
    epoll_ctl(d.epollFd, EPOLL_CTL_ADD, d.wakeFd, &ev);
    return bound;
}

// Returns at once if bind() has not succeeded. The 200 ms epoll time-out bounds both how late a
// stop() is noticed and how often deadlines are swept.
void HttpGate::run()
{
    Impl& d = *m_impl;
    if (d.listenFd < 0)
        return;
    d.pool = std::make_unique<httplib::ThreadPool>(std::max<size_t>(1, d.limits.workers));
    epoll_event events[64];
    auto nextSweep = Clock::now();
    while (!d.stopping) {
        int n = ::epoll_wait(d.epollFd, events, 64, 200);
        // Each event fd is checked against the listen socket, the wake eventfd and the `waiting`
        // map, in that order.
        for (int i = 0; i < n && !d.stopping; ++i) {
            const int fd = events[i].data.fd;
            if (fd == d.listenFd)
                d.acceptAll();
            else if (fd == d.wakeFd)
                d.takeReturned();
            else if (auto it = d.waiting.find(fd); it != d.waiting.end())
                d.readable(it->second);
        }
        if (Clock::now() >= nextSweep) {
            d.sweep();
            nextSweep = Clock::now() + std::chrono::milliseconds(200);
        }
    }
    // Connections with a worker end at once instead of at their time-outs.
    {
        std::lock_guard lock(d.mutex);
        for (int fd : d.busy)
            ::shutdown(fd, SHUT_RDWR);
    }
    // After the pool is shut down and released, no worker touches `returned` any more, so the
    // remaining connections can be closed without racing.
    d.pool->shutdown();
    d.pool.reset();
    for (auto& [fd, c] : d.waiting)
        d.close(c);
    d.waiting.clear();
    for (Conn* c : d.returned)
        d.close(c);
    d.returned.clear();
}

// Before bind() there is no eventfd to signal. The flag alone then makes a later run() exit at its
// first loop check.
void HttpGate::stop()
{
    Impl& d = *m_impl;
    d.stopping = true;
    if (d.wakeFd >= 0)
        d.wake();
}

} // namespace lirune::catalog
