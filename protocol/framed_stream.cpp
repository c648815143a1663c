#include "framed_stream.h"

#include <algorithm>
#include <cstring>

#if defined(__linux__)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace lirune::detail {

namespace {
constexpr int kWatchSteps = 20; // a write is given up after this many idle steps
// One gathered write carries at most this many bytes or buffers (the kernel
// takes 1024 buffers at most; asio hands it 64 per call).
constexpr std::size_t kBatchBytes = 64 * 1024;
constexpr std::size_t kBatchRuns = 64;
// Payloads up to this size are copied next to their headers: cheaper than a
// buffer entry of their own.
constexpr std::size_t kCopiedPayload = 2048;
constexpr std::size_t kKeptStaging = 8 * 1024;
constexpr std::size_t kKeptEntries = 256;
} // namespace

FramedStream::FramedStream(asio::ip::tcp::socket socket, const ChannelOptions& options, Callbacks callbacks,
                           Gate gate)
    : m_socket(std::move(socket)), m_options(options), m_cb(std::move(callbacks)),
      m_reassembler(options.maxMessageSize), m_stallTimer(m_socket.get_executor()),
      m_writeWatch(m_socket.get_executor()), m_gate(gate), m_tokens(gate.burst), m_rateTimer(m_socket.get_executor()),
      m_heldWatch(m_socket.get_executor())
{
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

void FramedStream::send(std::shared_ptr<const Bytes> block)
{
    {
        std::lock_guard lock(m_inboxMutex);
        if (m_refusing)
            return;
        if (m_queuedBytes + block->size() > m_options.maxQueuedBytes)
            return; // the peer is not reading; see ChannelOptions::maxQueuedBytes
        m_queuedBytes += block->size();
        m_inbox.push_back(std::move(block));
        if (m_drainScheduled)
            return;
        m_drainScheduled = true;
    }
    asio::post(m_socket.get_executor(), [self = shared_from_this()] { self->writeNext(); });
}

void FramedStream::writeNext()
{
    if (m_closed)
        return;
    {
        std::lock_guard lock(m_inboxMutex);
        if (m_pending.empty() && m_inbox.empty()) {
            m_drainScheduled = false;
            m_writing = false;
            // A burst can leave large buffers behind; an idle connection
            // keeps only small ones, so a thousand idle peers stay cheap.
            if (m_staging.capacity() > kKeptStaging)
                std::string().swap(m_staging);
            if (m_inbox.capacity() > kKeptEntries)
                std::vector<std::shared_ptr<const Bytes>>().swap(m_inbox);
            if (m_runs.capacity() > kKeptEntries) {
                std::vector<Run>().swap(m_runs);
                std::vector<asio::const_buffer>().swap(m_buffers);
            }
            m_pending.shrink_to_fit();
            return;
        }
        for (auto& block : m_inbox)
            m_pending.push_back(std::move(block));
        m_inbox.clear();
    }
    if (!m_writing) {
        m_writing = true;
        m_idleSteps = 0;
        m_lastProgress = m_written;
    }
    const std::size_t batchBytes = buildBatch();
    m_batchDone = 0;
    if (!m_watchArmed)
        armWriteWatch();
    asio::async_write(
        m_socket, m_buffers,
        [this](const asio::error_code& ec, std::size_t done) -> std::size_t {
            m_batchDone = done;
            return asio::transfer_all()(ec, done);
        },
        [self = shared_from_this(), batchBytes](const asio::error_code& ec, std::size_t) {
            if (self->m_closed)
                return;
            if (ec) {
                self->shutdown(true);
                return;
            }
            self->m_written += batchBytes;
            self->m_batchDone = 0;
            std::size_t freed = 0;
            for (std::size_t i = 0; i < self->m_batchCount; ++i) {
                freed += self->m_pending.front()->size();
                self->m_pending.pop_front();
            }
            self->m_batchCount = 0;
            {
                std::lock_guard lock(self->m_inboxMutex);
                self->m_queuedBytes -= freed;
            }
            self->writeNext();
        });
}

std::size_t FramedStream::buildBatch()
{
    m_staging.clear();
    m_runs.clear();
    std::size_t runStart = 0;
    auto closeStagingRun = [&] {
        if (m_staging.size() > runStart)
            m_runs.push_back({nullptr, runStart, m_staging.size() - runStart});
        runStart = m_staging.size();
    };
    std::size_t wireBytes = 0;
    std::size_t count = 0;
    for (; count < m_pending.size(); ++count) {
        if (count > 0 && (wireBytes >= kBatchBytes || m_runs.size() >= kBatchRuns))
            break;
        const Bytes& block = *m_pending[count];
        const std::string code = m_cb.nextCode();
        char wrapper[wire::kMaxWrapperSize];
        const std::size_t wrapperSize = wire::putWrapper(wrapper, code, block.size());
        const std::size_t total = wrapperSize + block.size();
        const bool copy = block.size() <= kCopiedPayload;
        std::size_t payloadAt = 0;
        for (std::size_t begin = 0, index = 0; begin < total; begin += wire::kPieceSize, ++index) {
            const std::size_t length = std::min(wire::kPieceSize, total - begin);
            const std::size_t at = m_staging.size();
            const std::size_t meta = wire::kFrameHeaderSize + (index == 0 ? wrapperSize : 0);
            m_staging.resize(at + meta);
            wire::putFrameHeader(m_staging.data() + at, code, static_cast<uint32_t>(total),
                                 static_cast<uint32_t>(index), static_cast<uint32_t>(length));
            if (index == 0)
                std::memcpy(m_staging.data() + at + wire::kFrameHeaderSize, wrapper, wrapperSize);
            const std::size_t data = length - (index == 0 ? wrapperSize : 0);
            if (data == 0)
                continue;
            if (copy) {
                m_staging.append(block.data() + payloadAt, data);
            } else {
                closeStagingRun();
                m_runs.push_back({block.data() + payloadAt, 0, data});
            }
            payloadAt += data;
        }
        wireBytes += total + (total + wire::kPieceSize - 1) / wire::kPieceSize * wire::kFrameHeaderSize;
    }
    closeStagingRun();
    m_batchCount = count;
    m_buffers.clear();
    for (const Run& r : m_runs)
        m_buffers.emplace_back(r.data ? r.data : m_staging.data() + r.offset, r.length);
    return wireBytes;
}

void FramedStream::armWriteWatch()
{
    m_watchArmed = true;
    m_writeWatch.expires_after(m_options.writeStallTimeout / kWatchSteps);
    m_writeWatch.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        self->m_watchArmed = false;
        if (ec || self->m_closed || !self->m_writing)
            return;
        const std::size_t progress = self->m_written + self->m_batchDone;
        if (progress == self->m_lastProgress) {
            if (++self->m_idleSteps > kWatchSteps) {
                // Half a message is on the wire; the stream cannot recover.
                self->shutdown(true);
                return;
            }
        } else {
            self->m_idleSteps = 0;
            self->m_lastProgress = progress;
        }
        self->armWriteWatch();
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
    asio::error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
    {
        std::lock_guard lock(m_inboxMutex);
        m_refusing = true;
        m_inbox.clear();
        m_queuedBytes = 0;
    }
    m_pending.clear();
    m_batchCount = 0;
    if (notify && m_cb.onClosed)
        m_cb.onClosed();
}

} // namespace lirune::detail
