// Messages queued together leave in gathered writes; on the wire they must
// still be whole frames, in order, with the per-connection codes.
#include <asio.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "client_channel.h"
#include "frame.h"
#include "server_channel.h"
#include "wait.h"

using namespace lirune;
using lirune::test::waitFor;
using namespace std::chrono_literals;

namespace {

// The data a client received, and whether it lost the connection.
struct Inbox {
    std::mutex m;
    std::vector<std::string> data;
    bool lost = false;
    void operator()(const ChannelEvent& e)
    {
        std::lock_guard l(m);
        if (e.kind == ChannelEventKind::Data)
            data.push_back(e.data);
        else if (e.kind == ChannelEventKind::ConnectionLost)
            lost = true;
    }
    size_t size()
    {
        std::lock_guard l(m);
        return data.size();
    }
    bool isLost()
    {
        std::lock_guard l(m);
        return lost;
    }
};

// Distinct content per message, so a swap, a repeat or a splice shows.
std::string body(size_t n, int index)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i * 31 + index * 7 + (i >> 8));
    if (n >= 4)
        std::memcpy(s.data(), &index, 4);
    return s;
}

// A peer on a raw socket that reads the byte stream only when the test says,
// so it can play a connection that has stopped reading.
struct RawPeer {
    asio::io_context io;
    asio::ip::tcp::socket socket{io};
    std::string bytes;
    bool closed = false;

    void connect(uint16_t port, int receiveBuffer = 0)
    {
        socket.open(asio::ip::tcp::v4());
        if (receiveBuffer > 0)
            socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
        socket.connect({asio::ip::address_v4::loopback(), port});
        socket.non_blocking(true);
    }
    // Takes what has arrived; notes when the server has closed.
    void readAvailable()
    {
        char buf[65536];
        for (;;) {
            asio::error_code ec;
            const size_t n = socket.read_some(asio::buffer(buf), ec);
            if (ec == asio::error::would_block)
                return;
            if (ec) {
                closed = true;
                return;
            }
            bytes.append(buf, n);
        }
    }
    // The whole messages in what arrived, as code and body.
    std::vector<std::pair<std::string, std::string>> messages() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        wire::FrameReassembler reassembler(16 << 20);
        EXPECT_EQ(reassembler.feed(bytes, [&](std::string_view c, std::string_view b,
                                              size_t) { out.emplace_back(c, b); }),
                  wire::FrameReassembler::Status::Ok);
        return out;
    }
};

// The frames a server writes for its n-th message to one connection
// (n from 0): codes 0006, 0007, 0008, 0009, 0005, 0006, ...
std::string framesOfNth(size_t n, const std::string& payload)
{
    return wire::encodeFrames(wire::codeText(5 + static_cast<int>((n + 1) % 5)), payload);
}

size_t alive(const std::vector<std::weak_ptr<const Bytes>>& blocks)
{
    return static_cast<size_t>(std::count_if(blocks.begin(), blocks.end(), [](const auto& w) { return !w.expired(); }));
}

struct CoalescingTest : ::testing::Test {
    ChannelOptions options;
    std::unique_ptr<ServerChannel> server;
    std::mutex m;
    std::vector<ConnectionHandle> handles;
    size_t disconnects = 0;

    void start()
    {
        server = std::make_unique<ServerChannel>(options);
        ASSERT_TRUE(server->Listen(0, [this](const ChannelEvent& e) {
            std::lock_guard l(m);
            if (e.kind == ChannelEventKind::Connected)
                handles.push_back(e.handle);
            else if (e.kind == ChannelEventKind::Disconnected)
                ++disconnects;
        }));
    }
    void TearDown() override
    {
        if (server)
            server->Stop();
    }
    // Connects a client and returns its handle on the server.
    ConnectionHandle connect(ClientChannel& client, Inbox& inbox)
    {
        const size_t before = connectedCount();
        EXPECT_TRUE(client.Connect("127.0.0.1", server->localPort(), [&inbox](const ChannelEvent& e) { inbox(e); }));
        EXPECT_TRUE(waitFor([&] { return connectedCount() == before + 1; }));
        std::lock_guard l(m);
        return handles.empty() ? 0 : handles.back();
    }
    // Clients connected at once, with their inboxes and handles. The
    // clients go first, so no delivery reaches an inbox that has gone.
    struct Crowd {
        std::vector<std::unique_ptr<Inbox>> inboxes;
        std::vector<std::unique_ptr<ClientChannel>> clients;
        std::vector<ConnectionHandle> handles;
    };
    Crowd connectMany(int n)
    {
        Crowd crowd;
        for (int i = 0; i < n; ++i) {
            crowd.clients.push_back(std::make_unique<ClientChannel>());
            crowd.inboxes.push_back(std::make_unique<Inbox>());
            crowd.handles.push_back(connect(*crowd.clients.back(), *crowd.inboxes.back()));
        }
        return crowd;
    }
    size_t connectedCount()
    {
        std::lock_guard l(m);
        return handles.size();
    }
};

} // namespace

TEST_F(CoalescingTest, ManyMessagesQueuedAtOnceArriveWholeAndInOrder)
{
    // Sizes around the copy threshold, the piece size and the batch size.
    struct Case {
        const char* name;
        std::vector<size_t> sizes; // cycled
        int count;
    } cases[] = {
        {"tiny", {1, 2, 17, 64}, 5000},
        {"around the copy threshold", {2047, 2048, 2049, 100}, 600},
        {"several pieces", {8150, 8192, 9000, 20000, 3}, 200},
        {"batches of one", {70000, 1}, 40},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientChannel client;
        Inbox inbox;
        const ConnectionHandle h = connect(client, inbox);
        std::vector<std::string> sent;
        for (int i = 0; i < c.count; ++i)
            sent.push_back(body(c.sizes[i % c.sizes.size()], i));
        for (const auto& s : sent)
            ASSERT_TRUE(server->Send(h, s));
        ASSERT_TRUE(waitFor([&] { return inbox.size() >= sent.size(); }, 30s));
        std::lock_guard l(inbox.m);
        ASSERT_EQ(inbox.data.size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i)
            ASSERT_EQ(inbox.data[i], sent[i]) << "message " << i;
    }
}

TEST_F(CoalescingTest, OneSharedBlockReachesEveryConnectionIntact)
{
    start();
    constexpr int kClients = 8;
    Crowd crowd = connectMany(kClients);
    auto& inboxes = crowd.inboxes;
    const auto& hs = crowd.handles;
    // Interleaved: a small and a large shared block, then one of its own.
    auto small = std::make_shared<const Bytes>(body(100, 1));
    auto large = std::make_shared<const Bytes>(body(30000, 2));
    for (int round = 0; round < 50; ++round)
        for (int i = 0; i < kClients; ++i) {
            server->Send(hs[i], small);
            server->Send(hs[i], large);
            server->Send(hs[i], body(10 + i, round));
        }
    for (int i = 0; i < kClients; ++i) {
        ASSERT_TRUE(waitFor([&] { return inboxes[i]->size() >= 150; }, 30s));
        std::lock_guard l(inboxes[i]->m);
        ASSERT_EQ(inboxes[i]->data.size(), 150u);
        for (int round = 0; round < 50; ++round) {
            ASSERT_EQ(inboxes[i]->data[round * 3], *small);
            ASSERT_EQ(inboxes[i]->data[round * 3 + 1], *large);
            ASSERT_EQ(inboxes[i]->data[round * 3 + 2], body(10 + i, round));
        }
    }
}

TEST_F(CoalescingTest, ABlockSentToManyAtOnceKeepsItsPlaceAmongEachConnectionsOwnMessages)
{
    start();
    constexpr int kClients = 6;
    Crowd crowd = connectMany(kClients);
    auto& inboxes = crowd.inboxes;
    const auto& hs = crowd.handles;
    // A handle that was never open is skipped and not counted.
    std::vector<ConnectionHandle> targets = hs;
    targets.insert(targets.begin() + 2, 0x7fffffffu);
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        // Small and large (referenced, not copied) in turn.
        auto shared = std::make_shared<const Bytes>(body(round % 2 ? 30000 : 50, round));
        ASSERT_EQ(server->Send(targets, shared), size_t(kClients));
        for (int i = 0; i < kClients; ++i)
            ASSERT_TRUE(server->Send(hs[i], body(10 + i, 1000 + round)));
    }
    EXPECT_EQ(server->Send(std::span<const ConnectionHandle>(), std::make_shared<const Bytes>("x")), 0u);
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(waitFor([&] { return inboxes[i]->size() >= 2 * kRounds; }, 30s));
        std::lock_guard l(inboxes[i]->m);
        ASSERT_EQ(inboxes[i]->data.size(), size_t(2 * kRounds));
        for (int round = 0; round < kRounds; ++round) {
            ASSERT_EQ(inboxes[i]->data[round * 2], body(round % 2 ? 30000 : 50, round)) << round;
            ASSERT_EQ(inboxes[i]->data[round * 2 + 1], body(10 + i, 1000 + round)) << round;
        }
    }
}

TEST_F(CoalescingTest, CodesCycleAcrossABatch)
{
    start();
    asio::io_context io;
    asio::ip::tcp::socket raw(io);
    raw.connect({asio::ip::address_v4::loopback(), server->localPort()});
    ASSERT_TRUE(waitFor([&] { return connectedCount() == 1; }));
    constexpr int kCount = 500;
    for (int i = 0; i < kCount; ++i)
        server->Send(handles[0], body(static_cast<size_t>(1 + i % 3000), i));
    std::vector<std::string> codes;
    std::vector<std::string> bodies;
    wire::FrameReassembler reassembler(1 << 20);
    char buf[8192];
    while (codes.size() < kCount) {
        const size_t n = raw.read_some(asio::buffer(buf));
        ASSERT_EQ(reassembler.feed(std::string_view(buf, n),
                                   [&](std::string_view c, std::string_view b, size_t count) {
                                       codes.emplace_back(c);
                                       bodies.emplace_back(b);
                                       EXPECT_EQ(count, b.size());
                                   }),
                  wire::FrameReassembler::Status::Ok);
    }
    for (int i = 0; i < kCount; ++i) {
        // 0006, 0007, 0008, 0009, 0005, 0006, ...
        EXPECT_EQ(codes[i], wire::codeText(5 + (i + 1) % 5)) << i;
        EXPECT_EQ(bodies[i], body(static_cast<size_t>(1 + i % 3000), i)) << i;
    }
}

TEST_F(CoalescingTest, ClosedMidBatchDeliversAWholePrefixAndNothingAfter)
{
    start();
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        ClientChannel client;
        Inbox inbox;
        const ConnectionHandle h = connect(client, inbox);
        std::vector<std::string> sent;
        for (int i = 0; i < 3000; ++i)
            sent.push_back(body(static_cast<size_t>(500 + (i * 977) % 6000), i));
        for (const auto& s : sent)
            server->Send(h, s);
        // The close is queued behind the first batch's write.
        ASSERT_TRUE(server->Disconnect(h));
        ASSERT_TRUE(waitFor([&] { return inbox.isLost(); }, 30s));
        std::lock_guard l(inbox.m);
        // What was written before the close arrives; what arrives is whole,
        // in order, and ends at a message boundary.
        ASSERT_GE(inbox.data.size(), 1u);
        ASSERT_LE(inbox.data.size(), sent.size());
        for (size_t i = 0; i < inbox.data.size(); ++i)
            ASSERT_EQ(inbox.data[i], sent[i]) << "message " << i;
    }
}

TEST_F(CoalescingTest, AStalledPeerIsBoundedAndThenDisconnected)
{
    options.maxQueuedBytes = 256 * 1024;
    options.writeStallTimeout = 600ms;
    start();
    asio::io_context io;
    asio::ip::tcp::socket raw(io);
    raw.open(asio::ip::tcp::v4());
    raw.set_option(asio::socket_base::receive_buffer_size(4096));
    raw.connect({asio::ip::address_v4::loopback(), server->localPort()});
    ASSERT_TRUE(waitFor([&] { return connectedCount() == 1; }));
    // Far more than socket buffers and the bound hold; the peer never reads.
    // Offered over time, as a room would, until the server gives up on it.
    const std::string block(64 * 1024, 'q');
    size_t offered = 0;
    const auto disconnected = [&] {
        std::lock_guard l(m);
        return disconnects == 1;
    };
    ASSERT_TRUE(waitFor(
        [&] {
            if (offered < 100000 && server->Send(handles[0], block))
                ++offered;
            return disconnected();
        },
        30s));
    EXPECT_FALSE(server->isOpen(handles[0]));
    // Whatever reached the peer is whole frames of whole messages, and far
    // less than was offered.
    wire::FrameReassembler reassembler(1 << 20);
    size_t messages = 0;
    char buf[65536];
    asio::error_code ec;
    for (;;) {
        const size_t n = raw.read_some(asio::buffer(buf), ec);
        if (ec)
            break;
        ASSERT_EQ(reassembler.feed(std::string_view(buf, n),
                                   [&](std::string_view, std::string_view b, size_t) {
                                       EXPECT_EQ(b, block);
                                       ++messages;
                                   }),
                  wire::FrameReassembler::Status::Ok);
    }
    EXPECT_GT(messages, 0u);
    EXPECT_LT(messages, offered);
}

TEST_F(CoalescingTest, SharedBlocksGoOutUnderEachConnectionsOwnCodesByteForByte)
{
    // The frames of a shared block are built once per code: connections at
    // different points of the code cycle must each get their own, and the
    // bytes must be exactly those of the block framed on its own.
    start();
    constexpr int kPeers = 3;
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<RawPeer>());
        peers.back()->connect(server->localPort());
    }
    ASSERT_TRUE(waitFor([&] { return connectedCount() == kPeers; }));
    std::vector<std::string> expected(kPeers);
    std::vector<size_t> sent(kPeers, 0);
    auto sendTo = [&](int peer, const std::shared_ptr<const Bytes>& block) {
        ASSERT_TRUE(server->Send(handles[peer], block));
        expected[peer] += framesOfNth(sent[peer]++, *block);
    };
    // Peer i starts i messages ahead of the first.
    for (int i = 0; i < kPeers; ++i)
        for (int k = 0; k < i; ++k)
            sendTo(i, std::make_shared<const Bytes>(body(30, 100 + k)));
    // Around the size where a payload stops being copied next to its
    // headers, and over several pieces.
    const size_t sizes[] = {1, 100, 16 * 1024, 16 * 1024 + 1, 8192 * 3 + 5, 70000};
    for (int k = 0; k < 40; ++k) {
        auto block = std::make_shared<const Bytes>(body(sizes[k % std::size(sizes)], k));
        for (int i = 0; i < kPeers; ++i)
            sendTo(i, block);
    }
    for (int i = 0; i < kPeers; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(waitFor(
            [&] {
                peers[i]->readAvailable();
                return peers[i]->bytes.size() >= expected[i].size();
            },
            30s));
        EXPECT_TRUE(peers[i]->bytes == expected[i]);
    }
}

TEST_F(CoalescingTest, ABlockOutlivesEveryOtherHolderWhileAStalledPeerStillOwesItAndTheBoundHolds)
{
    options.maxQueuedBytes = 1024 * 1024;
    start();
    constexpr int kFast = 3;
    std::vector<std::unique_ptr<ClientChannel>> clients;
    std::vector<std::unique_ptr<Inbox>> inboxes;
    std::vector<ConnectionHandle> fast;
    for (int i = 0; i < kFast; ++i) {
        clients.push_back(std::make_unique<ClientChannel>());
        inboxes.push_back(std::make_unique<Inbox>());
        fast.push_back(connect(*clients.back(), *inboxes.back()));
    }
    RawPeer stalled;
    stalled.connect(server->localPort(), 4096);
    ASSERT_TRUE(waitFor([&] { return connectedCount() == kFast + 1; }));
    const ConnectionHandle slow = handles.back();

    // Far more than the stalled peer's socket and its bound take.
    constexpr int kBlocks = 32;
    constexpr size_t kSize = 256 * 1024;
    std::vector<std::string> bodies;
    std::vector<std::weak_ptr<const Bytes>> blocks;
    for (int k = 0; k < kBlocks; ++k) {
        auto block = std::make_shared<const Bytes>(body(kSize, k));
        bodies.push_back(*block);
        blocks.push_back(block);
        for (ConnectionHandle h : fast)
            server->Send(h, block);
        server->Send(slow, block);
        // Paced by the fast peers, which stay within their own bound.
        for (int i = 0; i < kFast; ++i)
            ASSERT_TRUE(waitFor([&] { return inboxes[i]->size() > static_cast<size_t>(k); }, 30s));
    }
    for (int i = 0; i < kFast; ++i) {
        std::lock_guard l(inboxes[i]->m);
        ASSERT_EQ(inboxes[i]->data, bodies);
    }
    // Only the stalled peer's queue (within its bound) and the block sent
    // last still hold blocks; the senders and the fast peers let go.
    EXPECT_GE(alive(blocks), 2u);
    EXPECT_LE(alive(blocks), options.maxQueuedBytes / kSize + 1);

    // Once it reads, it gets whole blocks, in order, with what the bound
    // dropped left out.
    ASSERT_TRUE(waitFor(
        [&] {
            stalled.readAvailable();
            return alive(blocks) <= 1;
        },
        30s));
    stalled.readAvailable();
    const auto got = stalled.messages();
    ASSERT_GE(got.size(), 1u);
    ASSERT_LT(got.size(), static_cast<size_t>(kBlocks));
    size_t next = 0;
    for (size_t n = 0; n < got.size(); ++n) {
        EXPECT_EQ(got[n].first, wire::codeText(5 + static_cast<int>((n + 1) % 5)));
        while (next < bodies.size() && bodies[next] != got[n].second)
            ++next;
        ASSERT_LT(next, bodies.size()) << "message " << n << " is no block sent, or out of order";
        ++next;
    }
}

TEST_F(CoalescingTest, AConnectionClosedWhileBlocksWaitLetsThemGoAndTheOthersGetThem)
{
    start();
    ClientChannel client;
    Inbox inbox;
    const ConnectionHandle fast = connect(client, inbox);
    RawPeer stalled;
    stalled.connect(server->localPort(), 4096);
    ASSERT_TRUE(waitFor([&] { return connectedCount() == 2; }));
    const ConnectionHandle slow = handles.back();

    constexpr int kBlocks = 24;
    std::vector<std::string> bodies;
    std::vector<std::weak_ptr<const Bytes>> blocks;
    for (int k = 0; k < kBlocks; ++k) {
        auto block = std::make_shared<const Bytes>(body(200 * 1024, k));
        bodies.push_back(*block);
        blocks.push_back(block);
        server->Send(slow, block);
        server->Send(fast, block);
    }
    ASSERT_TRUE(server->Disconnect(slow));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard l(m);
        return disconnects == 1;
    }));
    EXPECT_FALSE(server->Send(slow, std::make_shared<const Bytes>("late")));
    // One more large block, so the channel's own memory of the last one
    // moves on too.
    auto last = std::make_shared<const Bytes>(body(200 * 1024, kBlocks));
    bodies.push_back(*last);
    server->Send(fast, std::move(last));
    ASSERT_TRUE(waitFor([&] { return inbox.size() >= bodies.size(); }, 30s));
    {
        std::lock_guard l(inbox.m);
        EXPECT_EQ(inbox.data, bodies);
    }
    // Nothing the closed connection had waiting is kept.
    EXPECT_TRUE(waitFor([&] { return alive(blocks) == 0; }));
}
