#pragma once
// One framed TCP connection: reads frames into whole messages and writes
// queued messages as frames, one at a time. Shared by both channel sides;
// every handler runs on the socket's strand.
#include <asio.hpp>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "channel_event.h"
#include "frame.h"

namespace lirune::detail {

class FramedStream : public std::enable_shared_from_this<FramedStream> {
public:
    struct Callbacks {
        // A whole message: its code, body and the count of its wrapper.
        std::function<void(std::string_view code, std::string_view body, std::size_t count)> onMessage;
        // The connection ended (peer, error or broken framing); not called
        // after close(false).
        std::function<void()> onClosed;
        // The code of the next message sent.
        std::function<std::string()> nextCode;
    };

    FramedStream(asio::ip::tcp::socket socket, const ChannelOptions& options, Callbacks callbacks);

    // Starts reading; call once, on any thread.
    void start();
    // Queues a message; callable from any thread.
    void send(std::shared_ptr<const Bytes> block);
    // Closes the socket; `notify` says whether onClosed runs.
    void close(bool notify);

    asio::any_io_executor executor() { return m_socket.get_executor(); }

private:
    void readMore();
    void onRead(const asio::error_code& ec, std::size_t n);
    void armStallTimer();
    void writeNext();
    void armWriteWatch();
    void shutdown(bool notify);

    struct Outgoing {
        std::shared_ptr<const Bytes> block;
        std::string code;
    };

    asio::ip::tcp::socket m_socket;
    const ChannelOptions m_options;
    Callbacks m_cb;
    wire::FrameReassembler m_reassembler;
    std::array<char, 64 * 1024> m_readBuf;
    asio::steady_timer m_stallTimer;
    asio::steady_timer m_writeWatch;
    std::deque<Outgoing> m_queue;
    std::size_t m_queuedBytes = 0;
    bool m_writing = false;
    bool m_closed = false;
    // The message being written.
    std::string m_meta;
    std::vector<asio::const_buffer> m_buffers;
    std::size_t m_progress = 0;
    std::size_t m_lastProgress = 0;
    int m_idleSteps = 0;
};

} // namespace lirune::detail
