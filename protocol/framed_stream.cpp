#include "framed_stream.h"

namespace lirune::detail {

namespace {
constexpr int kWatchSteps = 20; // a write is given up after this many idle steps
}

FramedStream::FramedStream(asio::ip::tcp::socket socket, const ChannelOptions& options, Callbacks callbacks)
    : m_socket(std::move(socket)),
      m_options(options),
      m_cb(std::move(callbacks)),
      m_reassembler(options.maxMessageSize),
      m_stallTimer(m_socket.get_executor()),
      m_writeWatch(m_socket.get_executor())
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
    m_socket.async_read_some(asio::buffer(m_readBuf),
                             [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                                 self->onRead(ec, n);
                             });
}

void FramedStream::onRead(const asio::error_code& ec, std::size_t n)
{
    if (m_closed)
        return;
    if (ec) {
        shutdown(true);
        return;
    }
    auto status = m_reassembler.feed(std::string_view(m_readBuf.data(), n),
                                     [this](std::string_view code, std::string_view body, std::size_t count) {
                                         if (!m_closed)
                                             m_cb.onMessage(code, body, count);
                                     });
    if (m_closed)
        return;
    if (status != wire::FrameReassembler::Status::Ok) {
        // Lost framing or an oversize announcement: nothing after it can be
        // trusted, so the connection ends.
        shutdown(true);
        return;
    }
    armStallTimer();
    readMore();
}

void FramedStream::armStallTimer()
{
    if (!m_reassembler.midMessage()) {
        m_stallTimer.cancel();
        return;
    }
    m_stallTimer.expires_after(m_options.stallTimeout);
    m_stallTimer.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (!ec && !self->m_closed)
            self->m_reassembler.dropUnfinished();
    });
}

void FramedStream::send(std::shared_ptr<const Bytes> block)
{
    asio::post(m_socket.get_executor(), [self = shared_from_this(), block = std::move(block)]() mutable {
        if (self->m_closed)
            return;
        if (self->m_queuedBytes + block->size() > self->m_options.maxQueuedBytes)
            return; // the peer is not reading; see ChannelOptions::maxQueuedBytes
        self->m_queuedBytes += block->size();
        self->m_queue.push_back({std::move(block), self->m_cb.nextCode()});
        if (!self->m_writing)
            self->writeNext();
    });
}

void FramedStream::writeNext()
{
    if (m_closed || m_queue.empty()) {
        m_writing = false;
        m_writeWatch.cancel();
        return;
    }
    m_writing = true;
    const Outgoing& out = m_queue.front();
    const auto segments = wire::layoutFrames(out.code, out.block->size(), m_meta);
    m_buffers.clear();
    m_buffers.reserve(segments.size());
    for (const auto& s : segments)
        m_buffers.emplace_back(s.fromPayload ? out.block->data() + s.offset : m_meta.data() + s.offset,
                               s.length);
    m_progress = 0;
    m_lastProgress = 0;
    m_idleSteps = 0;
    armWriteWatch();
    asio::async_write(
        m_socket, m_buffers,
        [this](const asio::error_code& ec, std::size_t done) -> std::size_t {
            m_progress = done;
            return asio::transfer_all()(ec, done);
        },
        [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
            if (self->m_closed)
                return;
            if (ec) {
                self->shutdown(true);
                return;
            }
            self->m_queuedBytes -= self->m_queue.front().block->size();
            self->m_queue.pop_front();
            self->writeNext();
        });
}

void FramedStream::armWriteWatch()
{
    m_writeWatch.expires_after(m_options.writeStallTimeout / kWatchSteps);
    m_writeWatch.async_wait([self = shared_from_this()](const asio::error_code& ec) {
        if (ec || self->m_closed || !self->m_writing)
            return;
        if (self->m_progress == self->m_lastProgress) {
            if (++self->m_idleSteps > kWatchSteps) {
                // Half a message is on the wire; the stream cannot recover.
                self->shutdown(true);
                return;
            }
        } else {
            self->m_idleSteps = 0;
            self->m_lastProgress = self->m_progress;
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
    asio::error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
    m_queue.clear();
    m_queuedBytes = 0;
    if (notify && m_cb.onClosed)
        m_cb.onClosed();
}

} // namespace lirune::detail
