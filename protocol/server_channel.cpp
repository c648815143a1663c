#include "server_channel.h"

#include <array>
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

namespace {

// The machine's own loopback address, as text, and whether it is one.
bool isOwnLoopback(const asio::ip::address& a)
{
    return a == asio::ip::address_v4::loopback() || a == asio::ip::address_v6::loopback();
}

asio::ip::address unmapped(const asio::ip::address& a)
{
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return a;
}

} // namespace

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
        std::atomic<std::uint64_t> refusedConnections{0};
    };
    std::shared_ptr<Totals> totals = std::make_shared<Totals>();

    // After connections close, free memory goes back to the system: glibc
    // keeps what a thousand connections used in its per-thread arenas
    // otherwise, and the server's footprint drifts up with every wave.
    asio::strand<asio::io_context::executor_type> trimStrand{asio::make_strand(io)};
    asio::steady_timer trimTimer{trimStrand};
    std::atomic<bool> trimPending{false};

    struct Connection {
        std::shared_ptr<detail::FramedStream> stream;
        std::string address;
        bool capped = false; // counts toward its address's cap
    };
    mutable std::mutex mutex;
    std::unordered_map<ConnectionHandle, Connection> connections;
    std::unordered_map<std::string, int> perAddress; // open connections of capped addresses
    // Blocks sent lately, with their frames: a broadcast hands the same
    // block to every connection in turn (a join's snapshot a few blocks to
    // each), and each finds it here, so its frames are built once for all.
    // Small blocks are kept by address, a few dozen; a large one (a
    // picture) only while it is the last, so the cache holds little memory.
    // Under `mutex`.
    static constexpr std::size_t kRecentBlocks = 64;
    static constexpr std::size_t kRecentBlockBytes = 64 * 1024;
    std::array<std::shared_ptr<const wire::EncodedBlock>, kRecentBlocks> recent;
    std::shared_ptr<const wire::EncodedBlock> recentLarge;

    // Connections that had nothing waiting until a send of late: one flush
    // on an I/O thread writes to all of them, instead of a wake-up posted
    // to each connection's strand per broadcast.
    std::vector<std::shared_ptr<detail::FramedStream>> dirty; // under `mutex`
    bool flushPosted = false;                                  // under `mutex`
    std::vector<std::shared_ptr<detail::FramedStream>> flushing; // the running flush's own
    std::shared_ptr<detail::HandlerMemory> flushMemory = std::make_shared<detail::HandlerMemory>();

    // Under `mutex`: queues `block` for `stream`. True when the caller must
    // post the flush once it has let go of the mutex (postFlush), so the
    // flush does not wake only to wait for the lock.
    bool queue(const std::shared_ptr<detail::FramedStream>& stream, std::shared_ptr<const wire::EncodedBlock> block)
    {
        if (!stream->enqueue(std::move(block)))
            return false; // already waiting to be written, or refused
        dirty.push_back(stream);
        if (flushPosted)
            return false;
        flushPosted = true;
        return true;
    }

    void postFlush()
    {
        asio::post(io.get_executor(), asio::bind_allocator(detail::HandlerAllocator<void>(flushMemory),
                                                           [self = shared_from_this()] { self->flush(); }));
    }

    void flush()
    {
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (dirty.empty()) {
                    flushPosted = false;
                    return;
                }
                flushing.swap(dirty);
            }
            for (const auto& stream : flushing)
                stream->drain();
            flushing.clear();
        }
    }

    // Under `mutex`.
    const std::shared_ptr<const wire::EncodedBlock>& encoded(std::shared_ptr<const Bytes> bytes)
    {
        auto& slot = bytes->size() > kRecentBlockBytes
                         ? recentLarge
                         : recent[(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(bytes.get())) >> 4) * 0x9E3779B97F4A7C15ull >> 58];
        if (!slot || &slot->payload() != bytes.get())
            slot = std::make_shared<const wire::EncodedBlock>(std::move(bytes));
        return slot;
    }

    // Under `mutex`.
    void forget(ConnectionHandle handle)
    {
        auto it = connections.find(handle);
        if (it == connections.end())
            return;
        if (it->second.capped) {
            auto at = perAddress.find(it->second.address);
            if (at != perAddress.end() && --at->second <= 0)
                perAddress.erase(at);
        }
        connections.erase(it);
    }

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
        const tcp::endpoint peer = socket.remote_endpoint(ignored);
        const asio::ip::address ip = unmapped(peer.address());
        const bool own = isOwnLoopback(ip);
        std::string address = ip.to_string();
        std::lock_guard lock(mutex);
        const bool capped = !own && options.maxConnectionsPerAddress > 0;
        if (capped && perAddress[address] >= options.maxConnectionsPerAddress) {
            // Closed before the program hears of it: one machine cannot
            // take every seat of the room.
            totals->refusedConnections.fetch_add(1, std::memory_order_relaxed);
            socket.close(ignored);
            return;
        }
        socket.set_option(tcp::no_delay(true), ignored);
        const ConnectionHandle handle = newHandle();
        std::weak_ptr<Impl> weak = shared_from_this();
        detail::FramedStream::Callbacks cb;
        cb.onMessage = [weak, handle](std::string_view code, std::string_view body, std::size_t,
                                      std::shared_ptr<const void> unhandled) {
            auto self = weak.lock();
            if (!self || code == "0001")
                return;
            self->deliver({ChannelEventKind::Data, handle, Bytes(body), std::move(unhandled)});
        };
        cb.onClosed = [weak, handle] {
            auto self = weak.lock();
            if (!self)
                return;
            {
                std::lock_guard lock(self->mutex);
                self->forget(handle);
            }
            self->trimSoon();
            self->deliver({ChannelEventKind::Disconnected, handle, {}, {}});
        };
        cb.onBytesRead = [totals = totals](std::size_t n) {
            totals->bytesRead.fetch_add(n, std::memory_order_relaxed);
        };
        cb.onUnfinishedDropped = [totals = totals] {
            totals->unfinishedDropped.fetch_add(1, std::memory_order_relaxed);
        };
        // Per connection the codes cycle 0005..0009, the first message 0006.
        cb.codes = {5, 9, 5};
        detail::FramedStream::Gate gate;
        gate.maxUnhandled = options.maxUnhandledMessages;
        if (!own) {
            gate.burst = options.messageBurst;
            gate.perSecond = options.messagesPerSecond;
        }
        auto stream = std::make_shared<detail::FramedStream>(std::move(socket), options, std::move(cb), gate);
        connections.emplace(handle, Connection{stream, address, capped});
        if (capped)
            ++perAddress[address];
        // The connected event goes first on the connection's own strand, so
        // it precedes every data event of that connection.
        asio::post(stream->executor(), [weak, handle, stream] {
            if (auto self = weak.lock())
                self->deliver({ChannelEventKind::Connected, handle, {}, {}});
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
    bool post = false;
    {
        std::lock_guard lock(impl->mutex);
        auto it = impl->connections.find(handle);
        if (it == impl->connections.end())
            return false;
        post = impl->queue(it->second.stream, impl->encoded(std::move(bytes)));
    }
    if (post)
        impl->postFlush();
    return true;
}

std::size_t ServerChannel::Send(std::span<const ConnectionHandle> handles, std::shared_ptr<const Bytes> bytes)
{
    auto impl = m_impl;
    if (!impl || impl->stopping.load() || handles.empty())
        return 0;
    // In slices: the first connections' writes start while the rest are
    // still being queued, as a relay writing each in turn would, and the
    // flush takes the lock between slices instead of waiting for all.
    constexpr std::size_t kSlice = 64;
    std::shared_ptr<const wire::EncodedBlock> block;
    std::size_t sent = 0;
    for (std::size_t from = 0; from < handles.size(); from += kSlice) {
        bool post = false;
        {
            std::lock_guard lock(impl->mutex);
            if (!block)
                block = impl->encoded(std::move(bytes));
            for (ConnectionHandle handle : handles.subspan(from, std::min(kSlice, handles.size() - from))) {
                auto it = impl->connections.find(handle);
                if (it == impl->connections.end())
                    continue;
                post = impl->queue(it->second.stream, block) || post;
                ++sent;
            }
        }
        if (post)
            impl->postFlush();
    }
    return sent;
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
    it->second.stream->close(true);
    return true;
}

std::string ServerChannel::peerAddress(ConnectionHandle handle) const
{
    auto impl = m_impl;
    if (!impl)
        return {};
    std::lock_guard lock(impl->mutex);
    auto it = impl->connections.find(handle);
    return it == impl->connections.end() ? std::string() : it->second.address;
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
            impl->totals->unfinishedDropped.load(std::memory_order_relaxed),
            impl->totals->refusedConnections.load(std::memory_order_relaxed)};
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
        for (auto& [handle, connection] : impl->connections)
            connection.stream->close(false);
        impl->connections.clear();
        impl->perAddress.clear();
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
