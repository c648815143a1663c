#include <asio.hpp>
#include <gtest/gtest.h>

#include <mutex>

#include "client_channel.h"
#include "frame.h"
#include "server_channel.h"
#include "wait.h"

using namespace lirune;
using lirune::test::waitFor;
using namespace std::chrono_literals;

namespace {

// Thread-safe record of what a routine received.
struct Recorder {
    // The routine is called from channel threads while the test thread reads, so every member
    // takes this lock.
    std::mutex m;
    std::vector<ChannelEvent> events;
    void operator()(const ChannelEvent& e)
    {
        std::lock_guard l(m);
        events.push_back(e);
        // Recorded is handled: a kept token would hold the connection.
        events.back().unhandled.reset();
    }
    size_t count(ChannelEventKind k)
    {
        std::lock_guard l(m);
        return std::count_if(events.begin(), events.end(), [k](const auto& e) { return e.kind == k; });
    }
    // Returns copies, so callers can index the result after the lock is released and while new
    // events keep arriving.
    std::vector<ChannelEvent> of(ChannelEventKind k)
    {
        std::lock_guard l(m);
        std::vector<ChannelEvent> out;
        for (const auto& e : events)
            if (e.kind == k)
                out.push_back(e);
        return out;
    }
    size_t size()
    {
        std::lock_guard l(m);
        return events.size();
    }
};

// Byte i is i*131+seed truncated to a char; with seed 1 that gives 1, 132, 7, and so on. Because
// 131 is odd, any 256 consecutive bytes hit every value including zero, so truncation, reordering
// or text-only handling shows.
std::string pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 131 + seed);
    return s;
}

// `n` messages back to back as a client frames them: `prefix` + its number,
// padded with `padding` bytes.
std::string numberedFrames(int n, const std::string& prefix, std::size_t padding = 0)
{
    // Message i gets code codeText(11 + i), the numbering a ClientChannel uses from 0011, so the
    // server sees these frames as a client's consecutive messages.
    std::string out;
    for (int i = 0; i < n; ++i)
        out += wire::encodeFrames(wire::codeText(11 + i), prefix + std::to_string(i) + std::string(padding, 'q'));
    return out;
}

struct ServerFixture : ::testing::Test {
    ChannelOptions options;
    std::unique_ptr<ServerChannel> server;
    Recorder rec;

    // Listen(0) lets the system choose the port, and the nonzero localPort confirms the bind. A
    // new ServerChannel is built each time so that changed options take effect.
    void start()
    {
        server = std::make_unique<ServerChannel>(options);
        ASSERT_TRUE(server->Listen(0, [this](const ChannelEvent& e) { rec(e); }));
        ASSERT_NE(server->localPort(), 0);
    }
    void SetUp() override { start(); }
    void TearDown() override { server->Stop(); }

    // The handle of the i-th Connected event, in arrival order, or 0 when fewer have arrived yet.
    ConnectionHandle handleOf(size_t i)
    {
        auto c = rec.of(ChannelEventKind::Connected);
        return i < c.size() ? c[i].handle : 0;
    }

    // A raw TCP peer for writing hand-made frames; from another address
    // than 127.0.0.1, it is a LAN peer that the limits apply to.
    asio::io_context io;
    asio::ip::tcp::socket rawConnect(const char* from = "127.0.0.1")
    {
        asio::ip::tcp::socket s(io);
        s.open(asio::ip::tcp::v4());
        s.bind({asio::ip::make_address_v4(from), 0});
        s.connect({asio::ip::address_v4::loopback(), server->localPort()});
        return s;
    }
};

} // namespace

TEST_F(ServerFixture, MessagesArriveWholeInBothDirections)
{
    ClientChannel client;
    Recorder crec;
    ASSERT_TRUE(client.Connect("127.0.0.1", server->localPort(), [&](const ChannelEvent& e) { crec(e); }));
    ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Connected) == 1; }));
    EXPECT_EQ(server->ConnectionCount(), 1u);

    // 20000 bytes is more than one piece (the stall tests below cut a first piece at 8212 bytes),
    // so this checks reassembly across pieces in both directions.
    const std::string big = pattern(20000, 1);
    ASSERT_TRUE(client.Send(big));
    ASSERT_TRUE(client.Send("second"));
    ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Data) == 2; }));
    auto data = rec.of(ChannelEventKind::Data);
    EXPECT_EQ(data[0].data, big);
    EXPECT_EQ(data[1].data, "second");
    // Both messages came over the one connection, so the data carries the handle its Connected
    // event had.
    EXPECT_EQ(data[0].handle, handleOf(0));

    ASSERT_TRUE(server->Send(handleOf(0), big));
    ASSERT_TRUE(server->Send(handleOf(0), "x"));
    ASSERT_TRUE(waitFor([&] { return crec.count(ChannelEventKind::Data) == 2; }));
    auto cdata = crec.of(ChannelEventKind::Data);
    EXPECT_EQ(cdata[0].data, big);
    EXPECT_EQ(cdata[1].data, "x");
}

TEST_F(ServerFixture, ManyClientsAtOnce)
{
    constexpr int kClients = 40;
    std::vector<std::unique_ptr<ClientChannel>> clients;
    std::vector<std::unique_ptr<Recorder>> recs;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<ClientChannel>());
        recs.push_back(std::make_unique<Recorder>());
        auto* r = recs.back().get();
        // The recorder pointer is captured by value; the unique_ptr keeps it at a fixed address
        // while the vector grows.
        ASSERT_TRUE(clients.back()->Connect("127.0.0.1", server->localPort(), [r](const ChannelEvent& e) { (*r)(e); }));
        ASSERT_TRUE(clients.back()->Send("hello " + std::to_string(i)));
    }
    ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Data) == kClients; }));
    EXPECT_EQ(server->ConnectionCount(), size_t(kClients));
    // Handles are unique.
    std::set<ConnectionHandle> handles;
    for (const auto& e : rec.of(ChannelEventKind::Connected))
        handles.insert(e.handle);
    EXPECT_EQ(handles.size(), size_t(kClients));
    // One shared block to everybody.
    auto block = std::make_shared<const Bytes>(pattern(9000, 3));
    for (auto h : handles)
        EXPECT_TRUE(server->Send(h, block));
    for (auto& r : recs) {
        ASSERT_TRUE(waitFor([&] { return r->count(ChannelEventKind::Data) == 1; }));
        EXPECT_EQ(r->of(ChannelEventKind::Data)[0].data, *block);
    }
}

TEST_F(ServerFixture, CloseGivesTheServerADisconnectAndTheClientNothing)
{
    auto client = std::make_unique<ClientChannel>();
    Recorder crec;
    ASSERT_TRUE(client->Connect("127.0.0.1", server->localPort(), [&](const ChannelEvent& e) { crec(e); }));
    ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Connected) == 1; }));
    const ConnectionHandle h = handleOf(0);
    // Close is local: the server sees a Disconnected, while the client's own routine gets no
    // event, which the check on crec below relies on.
    client->Close();
    EXPECT_FALSE(client->connected());
    EXPECT_FALSE(client->Send("late"));
    ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Disconnected) == 1; }));
    EXPECT_EQ(rec.of(ChannelEventKind::Disconnected)[0].handle, h);
    EXPECT_EQ(server->ConnectionCount(), 0u);
    // Send to a closed handle: false, nothing changes.
    EXPECT_FALSE(server->Send(h, "gone"));
    // No handle this high is ever issued in this test, so the send fails like the one to the
    // closed handle.
    EXPECT_FALSE(server->Send(0xFFFFu, "never"));
    EXPECT_EQ(crec.size(), 0u);
}

TEST_F(ServerFixture, AfterStopNothingIsDelivered)
{
    ClientChannel client;
    Recorder crec;
    ASSERT_TRUE(client.Connect("127.0.0.1", server->localPort(), [&](const ChannelEvent& e) { crec(e); }));
    ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Connected) == 1; }));
    const size_t before = rec.size();
    server->Stop();
    EXPECT_FALSE(server->listening());
    EXPECT_EQ(server->ConnectionCount(), 0u);
    // The client learns that the connection is gone; the server hears nothing.
    ASSERT_TRUE(waitFor([&] { return crec.count(ChannelEventKind::ConnectionLost) == 1; }));
    // The client knows it is cut off, and Stop has joined the server's
    // threads: nothing can arrive later.
    EXPECT_FALSE(client.Send("after stop"));
    // Stop closes connections without reporting a Disconnected for them, so the server's record is
    // unchanged.
    EXPECT_EQ(rec.size(), before);
    EXPECT_FALSE(client.connected());
    // Listening again works.
    start();
}

// An empty payload cannot be an ordinary message on the client side: it ends the connection and is
// not delivered as Data.
TEST_F(ServerFixture, EmptyMessageFromTheServerEndsTheClientConnection)
{
    ClientChannel client;
    Recorder crec;
    ASSERT_TRUE(client.Connect("127.0.0.1", server->localPort(), [&](const ChannelEvent& e) { crec(e); }));
    ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Connected) == 1; }));
    server->Send(handleOf(0), "");
    ASSERT_TRUE(waitFor([&] { return crec.count(ChannelEventKind::ConnectionLost) == 1; }));
    EXPECT_EQ(crec.count(ChannelEventKind::Data), 0u);
    EXPECT_FALSE(client.connected());
}

TEST_F(ServerFixture, ServerNumbersItsMessagesPerConnection)
{
    auto raw = rawConnect();
    ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Connected) == 1; }));
    for (int i = 0; i < 6; ++i)
        server->Send(handleOf(0), "m");
    std::vector<std::string> codes;
    // The 1 MiB limit is far above these payloads. The callback receives code, body and size, and
    // only the code is kept.
    wire::FrameReassembler r(1 << 20);
    char buf[4096];
    while (codes.size() < 6) {
        size_t n = raw.read_some(asio::buffer(buf));
        r.feed(std::string_view(buf, n), [&](std::string_view c, std::string_view, size_t) { codes.emplace_back(c); });
    }
    // The n-th message from 0 gets code 5 + (n+1) % 5: n=0 gives 0006, n=3 gives 0009, n=4 wraps
    // to 0005.
    EXPECT_EQ(codes, (std::vector<std::string>{"0006", "0007", "0008", "0009", "0005", "0006"}));
}

TEST_F(ServerFixture, ServerDoesNotDeliverCode0001)
{
    auto raw = rawConnect();
    // The 0001 frame is taken by the server and not handed to the routine, so only the 0012
    // message arrives.
    asio::write(raw, asio::buffer(wire::encodeFrames("0001", "hidden") + wire::encodeFrames("0012", "shown")));
    ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Data) == 1; }));
    EXPECT_EQ(rec.of(ChannelEventKind::Data)[0].data, "shown");
}

TEST_F(ServerFixture, BadMagicAndOversizeCloseOnlyThatConnection)
{
    // 20000 lies below the 40000-byte message below and above the 9000 announced in the third
    // case.
    options.maxMessageSize = 20000;
    server->Stop();
    start();
    ClientChannel good;
    Recorder grec;
    ASSERT_TRUE(good.Connect("127.0.0.1", server->localPort(), [&](const ChannelEvent& e) { grec(e); }));
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"bad magic", "HELLO WORLD, THIS IS NOT A FRAME"},
        {"oversize", wire::encodeFrames("0011", std::string(40000, 'z')).substr(0, 100)},
        {"piece longer than a piece", [] {
             // Within the message limit, but all of it announced as piece 0.
             std::string header(wire::kFrameHeaderSize, '\0');
             wire::putFrameHeader(header.data(), "0011", 9000, 0, 9000);
             return header + std::string(100, 'p');
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must add exactly one disconnect to what the earlier cases left.
        const size_t disconnects = rec.count(ChannelEventKind::Disconnected);
        auto raw = rawConnect();
        asio::write(raw, asio::buffer(c.bytes));
        ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Disconnected) == disconnects + 1; }));
        asio::error_code ec;
        char b[16];
        // A read ending in eof or reset shows that the server closed the raw socket itself.
        raw.read_some(asio::buffer(b), ec);
        EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
    }
    EXPECT_EQ(rec.count(ChannelEventKind::Data), 0u);
    // The well-behaved client is untouched.
    ASSERT_TRUE(good.Send("still here"));
    ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Data) == 1; }));
    EXPECT_TRUE(good.connected());
}

TEST_F(ServerFixture, StalledHalfMessageIsDroppedAndTheConnectionStays)
{
    options.stallTimeout = 150ms;
    server->Stop();
    start();
    auto raw = rawConnect();
    const std::string wire = wire::encodeFrames("0011", pattern(10000, 5));
    // The first piece ends at a frame boundary. After the 150 ms stall the partial message is
    // counted in unfinishedDropped, but the stream can still be followed.
    asio::write(raw, asio::buffer(wire.substr(0, 8212))); // first piece only
    ASSERT_TRUE(waitFor([&] { return server->counters().unfinishedDropped == 1; }));
    // The rest on its own cannot complete the dropped message.
    asio::write(raw, asio::buffer(wire.substr(8212)));
    // A whole new message with the next client code is delivered normally, showing the connection
    // survived.
    asio::write(raw, asio::buffer(wire::encodeFrames("0012", "after")));
    ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Data) == 1; }));
    EXPECT_EQ(rec.of(ChannelEventKind::Data)[0].data, "after");
    EXPECT_EQ(rec.count(ChannelEventKind::Disconnected), 0u);
}

TEST_F(ServerFixture, HalfAFrameThatStallsClosesTheConnection)
{
    options.stallTimeout = 150ms;
    server->Stop();
    start();
    // A header alone, and a piece short of its end: the next frame cannot be
    // found again, and the bytes must not be held for ever.
    const std::string wire = wire::encodeFrames("0011", pattern(5000, 3));
    // A cut 10 bytes in falls inside the header, and a cut 64 bytes short of the end falls inside
    // the last piece. Both leave the reader mid-frame, so the stall closes the connection instead
    // of dropping one message.
    for (const std::size_t cut : {std::size_t(10), wire.size() - 64}) {
        SCOPED_TRACE(cut);
        const size_t disconnects = rec.count(ChannelEventKind::Disconnected);
        auto raw = rawConnect();
        asio::write(raw, asio::buffer(wire.substr(0, cut)));
        ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Disconnected) == disconnects + 1; }));
    }
    EXPECT_EQ(rec.count(ChannelEventKind::Data), 0u);
}

TEST_F(ServerFixture, OneAddressHoldsAtMostItsCapAndLoopbackIsExempt)
{
    options.maxConnectionsPerAddress = 3;
    server->Stop();
    start();
    std::vector<asio::ip::tcp::socket> lan;
    for (int i = 0; i < 5; ++i)
        lan.push_back(rawConnect("127.0.0.2"));
    std::vector<asio::ip::tcp::socket> own;
    for (int i = 0; i < 5; ++i)
        own.push_back(rawConnect("127.0.0.1"));
    auto other = rawConnect("127.0.0.3");
    ASSERT_TRUE(waitFor([&] { return server->counters().refusedConnections == 2; }));
    ASSERT_TRUE(waitFor([&] { return server->ConnectionCount() == 3 + 5 + 1; }));
    // The refused ones are closed, unheard of.
    asio::error_code ec;
    char b[4];
    lan[4].read_some(asio::buffer(b), ec);
    EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
    // Refused peers never produce a Connected event.
    EXPECT_EQ(rec.count(ChannelEventKind::Connected), 9u);
    // A seat given back can be taken again.
    lan[0].close();
    ASSERT_TRUE(waitFor([&] { return server->ConnectionCount() == 8; }));
    auto again = rawConnect("127.0.0.2");
    ASSERT_TRUE(waitFor([&] { return server->ConnectionCount() == 9; }));
    // The reconnect filled a freed seat, so the refusal count stays at 2.
    EXPECT_EQ(server->counters().refusedConnections, 2u);
    // The first Connected handle belongs to a connection closed above and yields an empty address;
    // the newest one reports its source address.
    EXPECT_EQ(server->peerAddress(handleOf(0)), "");
    EXPECT_EQ(server->peerAddress(rec.of(ChannelEventKind::Connected).back().handle), "127.0.0.2");
}

TEST_F(ServerFixture, ALanPeerOverItsRateWaitsAndLoopbackDoesNot)
{
    options.messageBurst = 3;
    options.messagesPerSecond = 5;
    server->Stop();
    start();
    const std::string ten = numberedFrames(10, "m");
    struct Case {
        const char* from;
        bool limited;
    } cases[] = {{"127.0.0.2", true}, {"127.0.0.1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        const size_t before = rec.count(ChannelEventKind::Data);
        auto raw = rawConnect(c.from);
        const auto start = std::chrono::steady_clock::now();
        asio::write(raw, asio::buffer(ten));
        if (c.limited) {
            // The burst at once; the rest at the rate, none lost.
            ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Data) == before + 3; }));
            // Read right after the wait, the count is still 3: the fourth message is being held
            // back, not lost.
            EXPECT_EQ(rec.count(ChannelEventKind::Data), before + 3);
        }
        ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Data) == before + 10; }));
        if (c.limited) {
            // Seven messages at 200 ms each give 1400 ms, minus 50 ms of tolerance.
            EXPECT_GE(std::chrono::steady_clock::now() - start, 7 * 200ms - 50ms);
        }
        auto data = rec.of(ChannelEventKind::Data);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(data[before + i].data, "m" + std::to_string(i));
    }
}

TEST_F(ServerFixture, APeerThatLeavesWhileOverItsRateIsLetGoAtOnce)
{
    // At one message per second, the 60 messages would take about a minute to deliver.
    options.messageBurst = 1;
    options.messagesPerSecond = 1;
    server->Stop();
    start();
    const std::string many = numberedFrames(60, "q", 1000);
    {
        auto raw = rawConnect("127.0.0.2");
        asio::write(raw, asio::buffer(many));
        ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Data) >= 1; }));
    }
    // Not a minute later, when its last message would have had its turn.
    ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Disconnected) == 1; }));
    // The waiting messages are discarded, not delivered after the peer left.
    EXPECT_LT(rec.count(ChannelEventKind::Data), 60u);
}

TEST_F(ServerFixture, AConnectionIsNotReadWhileItsMessagesWaitUnhandled)
{
    options.maxUnhandledMessages = 4;
    server->Stop();
    std::mutex m;
    std::vector<ChannelEvent> held;
    server = std::make_unique<ServerChannel>(options);
    // This routine keeps each event with its unhandled token, unlike Recorder. The held tokens are
    // what stop the connection from being read further.
    ASSERT_TRUE(server->Listen(0, [&](const ChannelEvent& e) {
        std::lock_guard l(m);
        held.push_back(e);
    }));
    auto count = [&] {
        std::lock_guard l(m);
        return std::count_if(held.begin(), held.end(), [](const auto& e) { return e.kind == ChannelEventKind::Data; });
    };
    auto raw = rawConnect();
    const std::string many = numberedFrames(20, "n");
    asio::write(raw, asio::buffer(many));
    ASSERT_TRUE(waitFor([&] { return count() == 4; }));
    // Nothing more comes while the program holds four...
    EXPECT_FALSE(waitFor([&] { return count() > 4; }, 200ms));
    // ...and the rest once it has handled them.
    {
        std::lock_guard l(m);
        // Releasing the tokens counts those messages as handled, and reading resumes.
        for (auto& e : held)
            e.unhandled.reset();
    }
    // Messages that arrive later carry tokens too, so each poll releases them again until all 20
    // are in.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard l(m);
        for (auto& e : held)
            e.unhandled.reset();
        return std::count_if(held.begin(), held.end(), [](const auto& e) { return e.kind == ChannelEventKind::Data; }) == 20;
    }));
}

// This is the same split as the stall test, but with the default stall timeout. The bytesRead wait
// makes sure the halves are read separately, yet they still join into one message.
TEST_F(ServerFixture, WithoutAPauseTheSameHalvesMakeOneMessage)
{
    auto raw = rawConnect();
    const std::string payload = pattern(10000, 5);
    const std::string wire = wire::encodeFrames("0011", payload);
    asio::write(raw, asio::buffer(wire.substr(0, 8212)));
    // The server has read the first half on its own before the second comes.
    ASSERT_TRUE(waitFor([&] { return server->counters().bytesRead >= 8212; }));
    asio::write(raw, asio::buffer(wire.substr(8212)));
    ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Data) == 1; }));
    EXPECT_EQ(rec.of(ChannelEventKind::Data)[0].data, payload);
}

// A ClientChannel's first two messages carry codes 0011 and 0012. The host name localhost is
// accepted by Connect.
TEST(ClientChannelTest, NumbersFrom0011AndFailsOnARefusedPort)
{
    asio::io_context io;
    asio::ip::tcp::acceptor acc(io, {asio::ip::address_v4::loopback(), 0});
    const uint16_t port = acc.local_endpoint().port();
    ClientChannel client;
    ASSERT_TRUE(client.Connect("localhost", port, [](const ChannelEvent&) {}));
    auto peer = acc.accept();
    client.Send("a");
    client.Send("b");
    std::vector<std::string> codes;
    wire::FrameReassembler r(1 << 20);
    char buf[4096];
    while (codes.size() < 2) {
        size_t n = peer.read_some(asio::buffer(buf));
        r.feed(std::string_view(buf, n), [&](std::string_view c, std::string_view, size_t) { codes.emplace_back(c); });
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"0011", "0012"}));
    client.Close();
    // With the acceptor closed, the port refuses, and Connect reports the failure by returning
    // false.
    acc.close();

    ClientChannel refused;
    EXPECT_FALSE(refused.Connect("127.0.0.1", port, [](const ChannelEvent&) {}));
    EXPECT_FALSE(refused.connected());
    EXPECT_FALSE(refused.Send("x"));
}

// The routine closes its own channel on the first event, so the second message from the server
// must not reach it.
TEST(ClientChannelTest, CloseFromInsideTheRoutineIsSafe)
{
    ServerChannel server;
    std::atomic<ConnectionHandle> handle{0};
    ASSERT_TRUE(server.Listen(0, [&](const ChannelEvent& e) {
        if (e.kind == ChannelEventKind::Connected)
            handle = e.handle;
    }));
    auto client = std::make_unique<ClientChannel>();
    std::atomic<int> calls{0};
    ClientChannel* raw = client.get();
    ASSERT_TRUE(client->Connect("127.0.0.1", server.localPort(), [&](const ChannelEvent&) {
        ++calls;
        raw->Close();
    }));
    ASSERT_TRUE(waitFor([&] { return handle != 0; }));
    server.Send(handle, "one");
    server.Send(handle, "two");
    ASSERT_TRUE(waitFor([&] { return calls >= 1; }));
    // Destroying the channel joins its threads: the count is final.
    client.reset();
    EXPECT_EQ(calls, 1);
    server.Stop();
}

// Disconnect returns true once for an open handle and false after that. The server reports
// Disconnected as for a peer that left, and the client sees ConnectionLost.
TEST_F(ServerFixture, DisconnectClosesOneConnectionAsIfThePeerLeft)
{
    ClientChannel client;
    Recorder crec;
    ASSERT_TRUE(client.Connect("127.0.0.1", server->localPort(), [&](const ChannelEvent& e) { crec(e); }));
    ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Connected) == 1; }));
    const ConnectionHandle h = handleOf(0);
    EXPECT_TRUE(server->isOpen(h));
    EXPECT_TRUE(server->Disconnect(h));
    ASSERT_TRUE(waitFor([&] { return rec.count(ChannelEventKind::Disconnected) == 1; }));
    EXPECT_FALSE(server->isOpen(h));
    EXPECT_FALSE(server->Disconnect(h));
    ASSERT_TRUE(waitFor([&] { return crec.count(ChannelEventKind::ConnectionLost) == 1; }));
}
