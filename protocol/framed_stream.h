#pragma once
// One framed TCP connection: reads frames into whole messages and writes
// queued messages as frames, one at a time. Shared by both channel sides;
// every handler runs on the socket's strand.
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channel_event.h"
#include "frame.h"

namespace lirune::detail {

// When a stream stops reading: over a rate (a token bucket), or with too
// many messages handed on but not yet handled. Zero is no limit.
struct ReadGate {
    int burst = 0;
    int perSecond = 0;
    int maxUnhandled = 0;
};

class FramedStream : public std::enable_shared_from_this<FramedStream> {
public:
    using Gate = ReadGate;

    struct Callbacks {
        // A whole message: its code, body and the count of its wrapper, and
        // the token to hand on with it (null unless the gate bounds what is
        // unhandled; see ChannelEvent::unhandled).
        std::function<void(std::string_view code, std::string_view body, std::size_t count,
                           std::shared_ptr<const void> unhandled)>
            onMessage;
        // The connection ended (peer, error or broken framing); not called
        // after close(false).
        std::function<void()> onClosed;
        // The code of the next message sent.
        std::function<std::string()> nextCode;
        // Optional: bytes arrived; an unfinished message was dropped after a
        // stall. For the channel's counters.
        std::function<void(std::size_t)> onBytesRead;
        std::function<void()> onUnfinishedDropped;
    };

    FramedStream(asio::ip::tcp::socket socket, const ChannelOptions& options, Callbacks callbacks, Gate gate = {});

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
    // Hands on the whole messages in `data` and what earlier feeds left;
    // reads on unless the gate holds the connection.
    void feed(std::string_view data);
    // After one message: whether the next may follow now.
    bool mayGoOn(std::size_t messageBytes);
    std::shared_ptr<const void> unhandledToken();
    void handled();
    void resume();
    // While held: a peer that has gone is let go at once, not after
    // everything it left in the socket has been read at its rate.
    void watchWhileHeld();
    void armStallTimer();
    void writeNext();
    std::size_t buildBatch();
    void armWriteWatch();
    void shutdown(bool notify);

    asio::ip::tcp::socket m_socket;
    const ChannelOptions m_options;
    Callbacks m_cb;
    wire::FrameReassembler m_reassembler;
    std::array<char, 16 * 1024> m_readBuf;
    asio::steady_timer m_stallTimer;
    asio::steady_timer m_writeWatch;

    // The read gate. The strand's own, but for the count of unhandled
    // messages and the flag that asks their release to resume reading.
    const Gate m_gate;
    double m_tokens = 0;
    std::chrono::steady_clock::time_point m_tokensAt{};
    asio::steady_timer m_rateTimer;
    asio::steady_timer m_heldWatch;
    bool m_held = false;     // not reading: the gate holds the connection
    bool m_overRate = false; // held until the rate timer fires
    std::atomic<int> m_unhandled{0};
    std::atomic<bool> m_waitingForHandling{false};

    // Filled by send() on any thread, emptied by the strand. A sender posts
    // to the strand only when the strand is not already going to look, so a
    // burst of messages for one connection costs one post and one wake-up.
    std::mutex m_inboxMutex;
    std::vector<std::shared_ptr<const Bytes>> m_inbox;
    std::size_t m_queuedBytes = 0; // inbox, pending and in flight
    bool m_drainScheduled = false; // a drain is posted or a write is running
    bool m_refusing = false;       // closed: sends are dropped

    // The strand's own state.
    bool m_closed = false;
    bool m_writing = false;
    std::deque<std::shared_ptr<const Bytes>> m_pending;
    // The batch in flight: the first m_batchCount pending messages, written
    // with one gathered write. Headers, wrappers and small payloads are copied
    // into m_staging; large shared payloads are referenced where they are.
    std::size_t m_batchCount = 0;
    std::string m_staging;
    struct Run {
        const char* data; // null: m_staging at `offset`
        std::size_t offset;
        std::size_t length;
    };
    std::vector<Run> m_runs;
    std::vector<asio::const_buffer> m_buffers;
    // Progress of the writes, for the stall watch.
    std::size_t m_written = 0;
    std::size_t m_batchDone = 0;
    std::size_t m_lastProgress = 0;
    bool m_watchArmed = false;
    int m_idleSteps = 0;
};

} // namespace lirune::detail
