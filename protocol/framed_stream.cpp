#include "framed_stream.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#if defined(__linux__)
#include <netinet/in.h>
#include <netinet/tcp.h>
#endif
#if defined(__unix__)
#include <cerrno>
#include <sys/socket.h>
#include <sys/uio.h>
#endif

namespace lirune::detail {

namespace {
constexpr int kWatchSteps = 20; // a write is given up after this many idle steps
// One gathered write carries at most this many buffers: the kernel's limit
// (IOV_MAX), so one call takes everything a burst left waiting.
constexpr std::size_t kMaxBuffers = 1024;
// An idle connection keeps queues of this many entries at most, so a
// thousand idle peers stay cheap after a burst.
constexpr std::size_t kKeptEntries = 256;

// One run of bytes to write.
struct Piece {
    const char* data;
    std::size_t size;
};

// Writes `pieces` with one call without blocking; the bytes written, 0 with
// `wouldBlock` set when the socket is full, or an error.
std::size_t writeGathered(asio::ip::tcp::socket& socket, const Piece* pieces, std::size_t count, bool& wouldBlock,
                          asio::error_code& ec)
{
    wouldBlock = false;
#if defined(__unix__)
    iovec iov[kMaxBuffers];
    for (std::size_t i = 0; i < count; ++i)
        iov[i] = {const_cast<char*>(pieces[i].data), pieces[i].size};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = count;
    for (;;) {
        // No SIGPIPE from a peer that has gone: the error is enough.
        const ssize_t n = ::sendmsg(socket.native_handle(), &msg, MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            wouldBlock = true;
        else
            ec = asio::error_code(errno, asio::error::get_system_category());
        return 0;
    }
#else
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        buffers.emplace_back(pieces[i].data, pieces[i].size);
    const std::size_t n = socket.write_some(buffers, ec);
    if (ec == asio::error::would_block) {
        ec.clear();
        wouldBlock = true;
    }
    return n;
#endif
}
} // namespace

FramedStream::FramedStream(asio::ip::tcp::socket socket, const ChannelOptions& options, Callbacks callbacks,
                           Gate gate)
    : m_socket(std::move(socket)), m_options(options), m_cb(std::move(callbacks)),
      m_reassembler(options.maxMessageSize), m_stallTimer(m_socket.get_executor()),
      m_writeWatch(m_socket.get_executor()), m_gate(gate), m_tokens(gate.burst), m_rateTimer(m_socket.get_executor()),
      m_heldWatch(m_socket.get_executor())
{
    // Writes go straight to the socket and wait only when it is full.
    asio::error_code ignored;
    m_socket.native_non_blocking(true, ignored);
    // (target() alone does not check the type in every Asio version.)
    const auto ex = m_socket.get_executor();
    using Strand = asio::strand<asio::io_context::executor_type>;
    if (ex.target_type() == typeid(Strand))
        m_strand = *ex.target<Strand>();
    else if (ex.target_type() == typeid(asio::io_context::executor_type))
        m_plainExecutor = *ex.target<asio::io_context::executor_type>();
}

template <typename Handler>
void FramedStream::postOwn(Handler&& handler)
{
    auto bound = asio::bind_allocator(HandlerAllocator<void>(m_handlerMemory), std::forward<Handler>(handler));
    if (m_strand)
        asio::post(*m_strand, std::move(bound));
    else if (m_plainExecutor)
        asio::post(*m_plainExecutor, std::move(bound));
    else
        asio::post(m_socket.get_executor(), std::move(bound));
}

void FramedStream::start()
{
    asio::post(m_socket.get_executor(), [self = shared_from_this()] { self->readMore(); });
}

void FramedStream::readMore()
{
    if (m_closed)
        return;
    m_socket.async_read_some(
        asio::buffer(m_readBuf),
        [self = shared_from_this()](const asio::error_code& ec, std::size_t n) { self->onRead(ec, n); });
}

void FramedStream::onRead(const asio::error_code& ec, std::size_t n)
{
    if (m_closed)
        return;
    if (ec) {
        shutdown(true);
        return;
    }
    if (m_cb.onBytesRead)
        m_cb.onBytesRead(n);
    feed(std::string_view(m_readBuf.data(), n));
}

void FramedStream::feed(std::string_view data)
{
    auto status = m_reassembler.feed(data, [this](std::string_view code, std::string_view body, std::size_t count) {
        if (m_closed)
            return;
        m_cb.onMessage(code, body, count, unhandledToken());
        if (!mayGoOn(body.size()))
            m_reassembler.pause();
    });
    if (m_closed)
        return;
    if (status != wire::FrameReassembler::Status::Ok) {
        // Lost framing or an oversize announcement: nothing after it can be
        // trusted, so the connection ends.
        shutdown(true);
        return;
    }
    if (m_overRate || m_waitingForHandling.load()) {
        // The peer's bytes wait in the kernel meanwhile; its silence is ours.
        if (!m_held) {
            m_held = true;
            watchWhileHeld();
        }
        m_stallTimer.cancel();
        return;
    }
    armStallTimer();
    readMore();
}

bool FramedStream::mayGoOn(std::size_t messageBytes)
{
    bool goOn = true;
    if (m_gate.burst > 0 && m_gate.perSecond > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (m_tokensAt != std::chrono::steady_clock::time_point{}) {
            const double elapsed = std::chrono::duration<double>(now - m_tokensAt).count();
            m_tokens = std::min<double>(m_gate.burst, m_tokens + elapsed * m_gate.perSecond);
        }
        m_tokensAt = now;
        constexpr std::size_t kBytesPerToken = 32 * 1024;
        m_tokens -= std::min<double>(m_gate.burst, 1.0 + double(messageBytes / kBytesPerToken));
        if (m_tokens < 1) {
            // The next message waits for a whole token.
            m_overRate = true;
            goOn = false;
            m_rateTimer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>((1 - m_tokens) / m_gate.perSecond)));
            m_rateTimer.async_wait([self = shared_from_this()](const asio::error_code& ec) {
                if (ec || self->m_closed)
                    return;
                self->m_overRate = false;
                self->resume();
            });
        }
    }
    if (m_gate.maxUnhandled > 0 && m_unhandled.load() >= m_gate.maxUnhandled) {
        m_waitingForHandling = true;
        // A release between the count and the flag would not see the flag.
        if (m_unhandled.load() < m_gate.maxUnhandled)
            m_waitingForHandling = false;
        else
            goOn = false;
    }
    return goOn;
}

std::shared_ptr<const void> FramedStream::unhandledToken()
{
    if (m_gate.maxUnhandled <= 0)
        return {};
    m_unhandled.fetch_add(1);
    return std::shared_ptr<const void>(nullptr, [weak = weak_from_this()](const void*) {
        if (auto self = weak.lock())
            self->handled();
    });
}

void FramedStream::handled()
{
    if (m_unhandled.fetch_sub(1) - 1 < m_gate.maxUnhandled && m_waitingForHandling.exchange(false))
        asio::post(m_socket.get_executor(), [self = shared_from_this()] { self->resume(); });
}

void FramedStream::watchWhileHeld()
{
#if defined(__linux__)
    m_heldWatch.expires_after(std::chrono::milliseconds(500));
    m_heldWatch.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (ec || self->m_closed || !self->m_held)
            return;
        // A peer that closed (or reset) leaves the connection established no
        // more, though its unread bytes are still there to read.
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(self->m_socket.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
            info.tcpi_state != TCP_ESTABLISHED) {
            self->shutdown(true);
            return;
        }
        self->watchWhileHeld();
    });
#endif
}

void FramedStream::resume()
{
    if (m_closed || !m_held || m_overRate || m_waitingForHandling.load())
        return;
    m_held = false;
    // Messages that arrived before the hold go first.
    feed({});
}

void FramedStream::armStallTimer()
{
    if (!m_reassembler.midMessage() && !m_reassembler.partialFrame()) {
        m_stallTimer.cancel();
        return;
    }
    m_stallTimer.expires_after(m_options.stallTimeout);
    m_stallTimer.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (ec || self->m_closed)
            return;
        if (self->m_cb.onUnfinishedDropped)
            self->m_cb.onUnfinishedDropped();
        if (self->m_reassembler.partialFrame()) {
            // Half a frame: the stream cannot find its next frame again.
            self->shutdown(true);
            return;
        }
        self->m_reassembler.dropUnfinished();
    });
}

bool FramedStream::enqueue(std::shared_ptr<const wire::EncodedBlock> block)
{
    std::lock_guard lock(m_inboxMutex);
    if (m_refusing)
        return false;
    const std::size_t size = block->payload().size();
    if (m_queuedBytes + size > m_options.maxQueuedBytes)
        return false; // the peer is not reading; see ChannelOptions::maxQueuedBytes
    m_queuedBytes += size;
    m_inbox.push_back({std::move(block), nullptr, nullptr});
    if (m_drainScheduled)
        return false;
    m_drainScheduled = true;
    return true;
}

void FramedStream::send(std::shared_ptr<const wire::EncodedBlock> block)
{
    if (enqueue(std::move(block)))
        postOwn([self = shared_from_this()] { self->drain(); });
}

void FramedStream::drain()
{
    std::unique_lock write(m_writeMutex);
    if (m_writeClosed)
        return;
    for (;;) {
        {
            std::lock_guard lock(m_inboxMutex);
            m_queuedBytes -= m_freed;
            m_freed = 0;
            if (m_head == m_queue.size()) {
                // Both vectors keep their capacity: no allocation per burst.
                m_queue.clear();
                m_head = 0;
                m_queue.swap(m_inbox);
            } else {
                // A peer that keeps the socket full never lets the queue run
                // empty: the written entries before the head go now and then.
                if (m_head > m_queue.size() / 2) {
                    m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_head));
                    m_head = 0;
                }
                for (Entry& e : m_inbox)
                    m_queue.push_back(std::move(e));
                m_inbox.clear();
            }
            if (m_queue.empty()) {
                m_drainScheduled = false;
                if (m_inbox.capacity() > kKeptEntries)
                    std::vector<Entry>().swap(m_inbox);
                if (m_queue.capacity() > kKeptEntries)
                    std::vector<Entry>().swap(m_queue);
                return;
            }
        }
        switch (writeQueued()) {
        case WriteResult::Done:
            break; // what arrived meanwhile goes next
        case WriteResult::Blocked: {
            {
                // What was written no longer counts against the peer's cap
                // while the socket is full.
                std::lock_guard lock(m_inboxMutex);
                m_queuedBytes -= m_freed;
                m_freed = 0;
            }
            // Socket operations belong to the strand: the wait starts there.
            // Senders do not schedule drains meanwhile.
            m_waitingWritable = true;
            postOwn([self = shared_from_this()] { self->waitWritable(); });
            return;
        }
        case WriteResult::Failed:
            write.unlock();
            postOwn([self = shared_from_this()] { self->shutdown(true); });
            return;
        }
    }
}

FramedStream::WriteResult FramedStream::writeQueued()
{
    Piece pieces[kMaxBuffers];
    std::size_t count = 0;
    std::size_t bytes = 0;
    for (std::size_t i = m_head; i < m_queue.size() && count < kMaxBuffers; ++i) {
        Entry& e = m_queue[i];
        // Codes follow the order of the queue, whatever the batches.
        if (!e.frames) {
            auto& c = m_cb.codes;
            c.current = c.current >= c.last ? c.wrapTo : c.current + 1;
            e.frames = &e.block->framesFor(c.current, e.own);
        }
        e.block->forEachRun(*e.frames, i == m_head ? m_headWritten : 0, [&](const char* data, std::size_t size) {
            if (count == kMaxBuffers)
                return false;
            pieces[count++] = {data, size};
            bytes += size;
            return true;
        });
    }
    bool wouldBlock = false;
    asio::error_code ec;
    const std::size_t written = writeGathered(m_socket, pieces, count, wouldBlock, ec);
    if (ec)
        return WriteResult::Failed;
    advance(written);
    // A short write means the socket is full; more entries than one call
    // takes go in the next round of drain().
    return wouldBlock || written < bytes ? WriteResult::Blocked : WriteResult::Done;
}

void FramedStream::advance(std::size_t written)
{
    m_written += written;
    while (written > 0) {
        Entry& e = m_queue[m_head];
        const std::size_t left = e.frames->wireSize - m_headWritten;
        if (written < left) {
            m_headWritten += written;
            return;
        }
        written -= left;
        m_freed += e.block->payload().size();
        // Done with it: a block shared with slower connections lives on
        // in their queues only.
        e = Entry{};
        ++m_head;
        m_headWritten = 0;
    }
}

void FramedStream::waitWritable()
{
    std::lock_guard write(m_writeMutex);
    if (m_writeClosed)
        return;
    if (!m_watchArmed) {
        m_idleSteps = 0;
        m_lastProgress = m_written;
        armWriteWatch();
    }
    m_socket.async_wait(asio::ip::tcp::socket::wait_write,
                        asio::bind_allocator(HandlerAllocator<void>(m_handlerMemory),
                                             [self = shared_from_this()](const asio::error_code& ec) {
                                                 if (self->m_closed)
                                                     return;
                                                 if (ec) {
                                                     self->shutdown(true);
                                                     return;
                                                 }
                                                 {
                                                     std::lock_guard write(self->m_writeMutex);
                                                     self->m_waitingWritable = false;
                                                 }
                                                 self->drain();
                                             }));
}

// Under m_writeMutex.
void FramedStream::armWriteWatch()
{
    m_watchArmed = true;
    m_writeWatch.expires_after(m_options.writeStallTimeout / kWatchSteps);
    m_writeWatch.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (ec || self->m_closed)
            return;
        {
            std::lock_guard write(self->m_writeMutex);
            self->m_watchArmed = false;
            if (!self->m_waitingWritable)
                return;
            bool stalled = false;
            if (self->m_written == self->m_lastProgress) {
                stalled = ++self->m_idleSteps > kWatchSteps;
            } else {
                self->m_idleSteps = 0;
                self->m_lastProgress = self->m_written;
            }
            if (!stalled) {
                self->armWriteWatch();
                return;
            }
        }
        // Half a message is on the wire; the stream cannot recover.
        self->shutdown(true);
    });
}

void FramedStream::close(bool notify)
{
    asio::post(m_socket.get_executor(), [self = shared_from_this(), notify] { self->shutdown(notify); });
}

void FramedStream::shutdown(bool notify)
{
    if (m_closed)
        return;
    m_closed = true;
    m_stallTimer.cancel();
    m_writeWatch.cancel();
    m_rateTimer.cancel();
    m_heldWatch.cancel();
    {
        // Not while a drain on another thread writes to the socket.
        std::lock_guard write(m_writeMutex);
        m_writeClosed = true;
        asio::error_code ignored;
        m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
        {
            std::lock_guard lock(m_inboxMutex);
            m_refusing = true;
            m_inbox.clear();
            m_queuedBytes = 0;
        }
        // What waited goes now; blocks shared with other connections live
        // on in their queues.
        m_queue.clear();
        m_head = 0;
        m_headWritten = 0;
    }
    if (notify && m_cb.onClosed)
        m_cb.onClosed();
}

} // namespace lirune::detail
