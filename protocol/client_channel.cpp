/*
 * Runs one client connection over a FramedStream on a private I/O thread and hands its events to
 * the caller's routine on a second, delivery thread. Connect resolves and connects with a
 * deadline, then wires the stream's callbacks to post Data or ConnectionLost events into a locked
 * queue. The delivery loop drains that queue one event at a time. Close marks the Impl closing,
 * empties the queue and ends both threads. Send and the getters copy the shared Impl first, so it
 * lives through the call.
 */
#include "client_channel.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "framed_stream.h"

namespace lirune {

using asio::ip::tcp;

struct ClientChannel::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(const ChannelOptions& o) : options(o) {}

    const ChannelOptions options;
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::thread ioThread;
    std::shared_ptr<detail::FramedStream> stream;
    std::atomic<bool> connected{false};
    std::string localAddress; // set once, before the channel is handed out

    // The delivery thread hands events to the routine one at a time.
    Routine routine;
    std::thread deliveryThread;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<ChannelEvent> events;
    bool closing = false; // Close was called: deliver nothing more

    // Once Close has set closing, the event is dropped, so a stream callback racing with Close
    // queues nothing.
    void post(ChannelEvent&& ev)
    {
        std::lock_guard lock(mutex);
        if (closing)
            return;
        events.push_back(std::move(ev));
        cv.notify_one();
    }

    // The routine runs outside the lock, so it may call Send or Close; events still queued when
    // closing is set are never delivered.
    void deliveryLoop()
    {
        for (;;) {
            ChannelEvent ev;
            {
                std::unique_lock lock(mutex);
                cv.wait(lock, [this] { return closing || !events.empty(); });
                if (closing)
                    return;
                ev = std::move(events.front());
                events.pop_front();
            }
            routine(ev);
        }
    }

    // The exchange lets only the first caller post ConnectionLost, even when a zero-count message
    // and onClosed both report the same end.
    void lost()
    {
        if (!connected.exchange(false))
            return;
        post({ChannelEventKind::ConnectionLost, 0, {}});
    }
};

ClientChannel::ClientChannel(ChannelOptions options) : m_options(options) {}

ClientChannel::~ClientChannel()
{
    Close();
}

bool ClientChannel::Connect(const std::string& address, uint16_t port, Routine routine)
{
    Close();
    auto impl = std::make_shared<Impl>(m_options);
    impl->routine = std::move(routine);

    asio::error_code ec;
    tcp::resolver resolver(impl->io);
    // Only IPv4 is resolved; on failure no thread has started yet, so returning false needs no
    // cleanup.
    auto endpoints = resolver.resolve(tcp::v4(), address, std::to_string(port), ec);
    if (ec || endpoints.empty())
        return false;

    // Connect on the I/O thread with a deadline, so an address that never
    // answers does not block the caller for minutes.
    impl->work.emplace(impl->io.get_executor());
    // The work guard keeps run from returning while nothing is pending.
    impl->ioThread = std::thread([io = &impl->io] { io->run(); });
    auto socket = std::make_shared<tcp::socket>(impl->io);
    auto timer = std::make_shared<asio::steady_timer>(impl->io);
    std::promise<bool> done;
    auto result = done.get_future();
    // Capturing done and endpoints by reference is valid because result.get below blocks until a
    // handler has set the promise.
    asio::post(impl->io, [&, socket, timer] {
        timer->expires_after(m_options.connectTimeout);
        // If the deadline passes first, closing the socket makes the pending connect fail, which
        // sets false; a connect that finishes first cancels the timer, whose handler then sees an
        // error and does nothing.
        timer->async_wait([socket](const asio::error_code& e) {
            if (!e) {
                asio::error_code ignored;
                socket->close(ignored);
            }
        });
        // With a local address the socket is bound first and only the first resolved endpoint is
        // tried; otherwise async_connect tries each in turn.
        if (!m_options.localAddress.empty()) {
            asio::error_code e;
            socket->open(tcp::v4(), e);
            if (!e)
                socket->bind({asio::ip::make_address(m_options.localAddress, e), 0}, e);
            if (e) {
                timer->cancel();
                done.set_value(false);
                return;
            }
            socket->async_connect(*endpoints.begin(), [&done, timer](const asio::error_code& e) {
                timer->cancel();
                done.set_value(!e);
            });
            return;
        }
        asio::async_connect(*socket, endpoints, [&done, timer](const asio::error_code& e, const tcp::endpoint&) {
            timer->cancel();
            done.set_value(!e);
        });
    });
    if (!result.get()) {
        impl->work.reset();
        impl->io.stop();
        impl->ioThread.join();
        return false;
    }
    socket->set_option(tcp::no_delay(true), ec);
    if (auto local = socket->local_endpoint(ec); !ec)
        impl->localAddress = local.address().to_string();

    // Callbacks hold only a weak reference, so they never keep a closed channel's Impl alive.
    std::weak_ptr<Impl> weak = impl;
    detail::FramedStream::Callbacks cb;
    cb.onMessage = [weak](std::string_view, std::string_view body, std::size_t count, std::shared_ptr<const void>) {
        auto self = weak.lock();
        if (!self)
            return;
        // A message announcing 0 bytes is the server's way of ending us.
        if (count == 0) {
            self->stream->close(false);
            self->lost();
            return;
        }
        self->post({ChannelEventKind::Data, 0, Bytes(body)});
    };
    cb.onClosed = [weak] {
        if (auto self = weak.lock())
            self->lost();
    };
    // The first message is 0011; after 9999 comes 0010.
    cb.codes = {10, 9999, 10};
    impl->stream = std::make_shared<detail::FramedStream>(std::move(*socket), m_options, std::move(cb));
    // Set before start, so a stream that ends at once still reports ConnectionLost through lost.
    impl->connected = true;
    // The thread owns a reference, so Close from inside the routine is safe.
    impl->deliveryThread = std::thread([impl] { impl->deliveryLoop(); });
    impl->stream->start();
    m_impl = impl;
    return true;
}

bool ClientChannel::Send(std::string_view bytes)
{
    auto impl = m_impl;
    if (!impl || !impl->connected.load())
        return false;
    impl->stream->send(std::make_shared<const wire::EncodedBlock>(std::make_shared<const Bytes>(bytes)));
    return true;
}

void ClientChannel::Close()
{
    // Taking m_impl out makes a second Close, such as the destructor's, return at once.
    auto impl = std::move(m_impl);
    if (!impl)
        return;
    {
        std::lock_guard lock(impl->mutex);
        // Set before the stream closes, so events posted by its closing callbacks are dropped.
        impl->closing = true;
        impl->events.clear();
    }
    impl->cv.notify_all();
    // Cleared before the close, so lost finds it false and posts no ConnectionLost.
    impl->connected = false;
    impl->stream->close(false);
    impl->work.reset();
    // A Close running on the I/O thread cannot join itself, so that thread is detached.
    if (impl->ioThread.get_id() != std::this_thread::get_id())
        impl->ioThread.join();
    else
        impl->ioThread.detach();
    if (impl->deliveryThread.get_id() == std::this_thread::get_id()) {
        // Closing from inside the routine: the loop ends when it returns.
        impl->deliveryThread.detach();
    } else {
        impl->deliveryThread.join();
    }
}

bool ClientChannel::connected() const
{
    auto impl = m_impl;
    return impl && impl->connected.load();
}

std::string ClientChannel::localAddress() const
{
    auto impl = m_impl;
    return impl ? impl->localAddress : std::string();
}

} // namespace lirune
