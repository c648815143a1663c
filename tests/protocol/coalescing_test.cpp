// Messages queued together leave in gathered writes; on the wire they must
// still be whole frames, in order, with the per-connection codes.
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
    std::vector<std::unique_ptr<ClientChannel>> clients;
    std::vector<std::unique_ptr<Inbox>> inboxes;
    std::vector<ConnectionHandle> hs;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<ClientChannel>());
        inboxes.push_back(std::make_unique<Inbox>());
        hs.push_back(connect(*clients.back(), *inboxes.back()));
    }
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
