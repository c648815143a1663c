#pragma once
// One framed TCP connection: reads frames into whole messages and writes
// queued messages as frames, every waiting message in one gathered write.
// Shared by both channel sides; every handler runs on the socket's strand.
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "channel_event.h"
#include "encoded_block.h"
#include "frame.h"
#include "handler_memory.h"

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
        // How the messages sent are numbered (0005 is 5): each takes the
        // code after the one before, and after `last` comes `wrapTo`. Kept
        // in the stream, not behind a call: it is read for every message.
        struct Codes {
            int current = 10; // the code before the first message's
            int last = 9999;
            int wrapTo = 10;
        } codes;
        // Optional: bytes arrived; an unfinished message was dropped after a
        // stall. For the channel's counters.
        std::function<void(std::size_t)> onBytesRead;
        std::function<void()> onUnfinishedDropped;
    };

    FramedStream(asio::ip::tcp::socket socket, const ChannelOptions& options, Callbacks callbacks, Gate gate = {});

    // Starts reading; call once, on any thread.
    void start();
    // Queues a message; callable from any thread. The same block may be
    // queued to many streams: its frames are built once per code and shared.
    void send(std::shared_ptr<const wire::EncodedBlock> block);
    // Queues a message without waking the stream: true when the caller
    // must see that drain() runs (the stream was idle), as the server
    // channel does for many streams at once.
    bool enqueue(std::shared_ptr<const wire::EncodedBlock> block);
    // Writes what waits; callable from any of the channel's threads.
    void drain();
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
    // The write side: drain() writes what waits until the socket is full or
    // nothing is left; a full socket is waited on, then drained again.
    enum class WriteResult { Done, Blocked, Failed };
    WriteResult writeQueued();
    void advance(std::size_t written);
    void waitWritable();
    void armWriteWatch();
    void shutdown(bool notify);
    template <typename Handler>
    void postOwn(Handler&& handler);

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

    // Filled by send() on any thread, taken whole by the strand. A sender
    // posts to the strand only when the strand is not already going to
    // look, so a burst of messages for one connection costs one post and one
    // wake-up, and the post's memory is the connection's own.
    struct Entry {
        std::shared_ptr<const wire::EncodedBlock> block;
        const wire::EncodedBlock::Frames* frames = nullptr; // chosen, with the code, when first written
        std::unique_ptr<wire::EncodedBlock::Frames> own;    // a code the block does not keep
    };
    std::mutex m_inboxMutex;
    std::vector<Entry> m_inbox;
    std::size_t m_queuedBytes = 0; // inbox and queue, payload bytes
    bool m_drainScheduled = false; // a drain is posted, running or waiting for the socket
    bool m_refusing = false;       // closed: sends are dropped
    std::shared_ptr<HandlerMemory> m_handlerMemory = std::make_shared<HandlerMemory>();
    // The socket's own executor when it is one whose posts can take our
    // handler memory (type-erased executors drop the allocator).
    std::optional<asio::strand<asio::io_context::executor_type>> m_strand;
    std::optional<asio::io_context::executor_type> m_plainExecutor;

    // The strand's own state.
    bool m_closed = false;

    // The write side's state: drain() runs on whichever thread the channel
    // chooses, so it is guarded by its own lock, taken also where the strand
    // closes the socket or watches for a stall.
    std::mutex m_writeMutex;
    bool m_writeClosed = false;
    std::vector<Entry> m_queue;     // taken from the inbox; written from m_head on
    std::size_t m_head = 0;
    std::size_t m_headWritten = 0;  // bytes of the head's frames already written
    std::size_t m_freed = 0;        // payload bytes written since the inbox was last locked
    bool m_waitingWritable = false;
    // Progress of the writes, for the stall watch.
    std::size_t m_written = 0;
    std::size_t m_lastProgress = 0;
    bool m_watchArmed = false;
    int m_idleSteps = 0;
};

} // namespace lirune::detail
