#include "server_channel.h"

#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "framed_stream.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lirune {

using asio::ip::tcp;

struct ServerChannel::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(const ChannelOptions& o) : options(o), acceptor(io) {}

    const ChannelOptions options;
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    tcp::acceptor acceptor;
    std::vector<std::thread> threads;
    Routine routine;
    std::atomic<bool> stopping{false};
    std::atomic<uint16_t> port{0};
    // Shared with the connections' callbacks, which count without locking
    // the channel.
    struct Totals {
        std::atomic<std::uint64_t> bytesRead{0};
        std::atomic<std::uint64_t> unfinishedDropped{0};
    };
    std::shared_ptr<Totals> totals = std::make_shared<Totals>();

    // After connections close, free memory goes back to the system: glibc
    // keeps what a thousand connections used in its per-thread arenas
    // otherwise, and the server's footprint drifts up with every wave.
    asio::strand<asio::io_context::executor_type> trimStrand{asio::make_strand(io)};
    asio::steady_timer trimTimer{trimStrand};
    std::atomic<bool> trimPending{false};

    mutable std::mutex mutex;
    std::unordered_map<ConnectionHandle, std::shared_ptr<detail::FramedStream>> connections;

    void trimSoon()
    {
#if defined(__GLIBC__)
        if (trimPending.exchange(true))
            return;
        asio::post(trimStrand, [self = shared_from_this()] {
            if (self->stopping.load())
                return;
            self->trimTimer.expires_after(self->options.trimDelay);
            self->trimTimer.async_wait([self](const asio::error_code& ec) {
                if (!ec && !self->stopping.load())
                    malloc_trim(0);
                self->trimPending = false;
            });
        });
#endif
    }

    void deliver(ChannelEvent&& ev)
    {
        if (!stopping.load())
            routine(ev);
    }

    ConnectionHandle newHandle()
    {
        // Unique for the life of the process, across Stop and Listen: the room
        // keeps the rows of connections a stop closed, and a newcomer must not
        // take over one of them. 0 is never a handle.
        static std::atomic<ConnectionHandle> last{0};
        ConnectionHandle handle = 0;
        do {
            handle = ++last;
        } while (handle == 0 || connections.count(handle));
        return handle;
    }

    void accept()
    {
        acceptor.async_accept(asio::make_strand(io),
                              [self = shared_from_this()](const asio::error_code& ec, tcp::socket socket) {
                                  if (self->stopping.load() || !self->acceptor.is_open())
                                      return;
                                  if (!ec)
                                      self->adopt(std::move(socket));
                                  self->accept();
                              });
    }

    void adopt(tcp::socket socket)
    {
        asio::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        std::lock_guard lock(mutex);
        const ConnectionHandle handle = newHandle();
        // Per connection the codes cycle 0005..0009, the first message 0006.
        auto code = std::make_shared<int>(5);
        std::weak_ptr<Impl> weak = shared_from_this();
        detail::FramedStream::Callbacks cb;
        cb.onMessage = [weak, handle](std::string_view code, std::string_view body, std::size_t) {
            auto self = weak.lock();
            if (!self || code == "0001")
                return;
            self->deliver({ChannelEventKind::Data, handle, Bytes(body)});
        };
        cb.onClosed = [weak, handle] {
            auto self = weak.lock();
            if (!self)
                return;
            {
                std::lock_guard lock(self->mutex);
                self->connections.erase(handle);
            }
            self->trimSoon();
            self->deliver({ChannelEventKind::Disconnected, handle, {}});
        };
        cb.onBytesRead = [totals = totals](std::size_t n) {
            totals->bytesRead.fetch_add(n, std::memory_order_relaxed);
        };
        cb.onUnfinishedDropped = [totals = totals] {
            totals->unfinishedDropped.fetch_add(1, std::memory_order_relaxed);
        };
        cb.nextCode = [code] {
            *code = *code >= 9 ? 5 : *code + 1;
            return wire::codeText(*code);
        };
        auto stream = std::make_shared<detail::FramedStream>(std::move(socket), options, std::move(cb));
        connections.emplace(handle, stream);
        // The connected event goes first on the connection's own strand, so
        // it precedes every data event of that connection.
        asio::post(stream->executor(), [weak, handle, stream] {
            if (auto self = weak.lock())
                self->deliver({ChannelEventKind::Connected, handle, {}});
            stream->start();
        });
    }
};

ServerChannel::ServerChannel(ChannelOptions options) : m_options(options) {}

ServerChannel::~ServerChannel()
{
    Stop();
}

bool ServerChannel::Listen(uint16_t port, Routine routine)
{
    Stop();
    auto impl = std::make_shared<Impl>(m_options);
    impl->routine = std::move(routine);
    asio::error_code ec;
    const tcp::endpoint endpoint(asio::ip::address_v4::any(), port);
    impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        impl->acceptor.bind(endpoint, ec);
    if (!ec)
        impl->acceptor.listen(10, ec);
    if (ec)
        return false;
    impl->port = impl->acceptor.local_endpoint(ec).port();
    impl->work.emplace(impl->io.get_executor());
    impl->accept();
    for (int i = 0; i < std::max(1, m_options.threads); ++i)
        impl->threads.emplace_back([io = &impl->io] { io->run(); });
    m_impl = impl;
    return true;
}

bool ServerChannel::Send(ConnectionHandle handle, std::string_view bytes)
{
    return Send(handle, std::make_shared<const Bytes>(bytes));
}

bool ServerChannel::Send(ConnectionHandle handle, std::shared_ptr<const Bytes> bytes)
{
    auto impl = m_impl;
    if (!impl || impl->stopping.load())
        return false;
    std::shared_ptr<detail::FramedStream> stream;
    {
        std::lock_guard lock(impl->mutex);
        auto it = impl->connections.find(handle);
        if (it == impl->connections.end())
            return false;
        stream = it->second;
    }
    stream->send(std::move(bytes));
    return true;
}

bool ServerChannel::Disconnect(ConnectionHandle handle)
{
    auto impl = m_impl;
    if (!impl)
        return false;
    std::lock_guard lock(impl->mutex);
    auto it = impl->connections.find(handle);
    if (it == impl->connections.end())
        return false;
    it->second->close(true);
    return true;
}

bool ServerChannel::isOpen(ConnectionHandle handle) const
{
    auto impl = m_impl;
    if (!impl)
        return false;
    std::lock_guard lock(impl->mutex);
    return impl->connections.count(handle) != 0;
}

std::size_t ServerChannel::ConnectionCount() const
{
    auto impl = m_impl;
    if (!impl)
        return 0;
    std::lock_guard lock(impl->mutex);
    return impl->connections.size();
}

ServerChannel::Counters ServerChannel::counters() const
{
    auto impl = m_impl;
    if (!impl)
        return {};
    return {impl->totals->bytesRead.load(std::memory_order_relaxed),
            impl->totals->unfinishedDropped.load(std::memory_order_relaxed)};
}

void ServerChannel::Stop()
{
    auto impl = std::move(m_impl);
    if (!impl)
        return;
    impl->stopping = true;
    asio::post(impl->io, [impl] {
        asio::error_code ignored;
        impl->acceptor.close(ignored);
    });
    asio::post(impl->trimStrand, [impl] { impl->trimTimer.cancel(); });
    {
        std::lock_guard lock(impl->mutex);
        for (auto& [handle, stream] : impl->connections)
            stream->close(false);
        impl->connections.clear();
    }
    impl->work.reset();
    for (auto& t : impl->threads)
        t.join();
    impl->threads.clear();
}

bool ServerChannel::listening() const
{
    return m_impl != nullptr;
}

uint16_t ServerChannel::localPort() const
{
    auto impl = m_impl;
    return impl ? impl->port.load() : 0;
}

} // namespace lirune
