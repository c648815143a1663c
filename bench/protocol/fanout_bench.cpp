// One encoded block sent to N connected client channels on loopback: the
// time until every client has it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "client_channel.h"
#include "message.h"
#include "outgoing.h"
#include "server_channel.h"

using namespace lirune;

namespace {

// Measures fan-out: the server sends one shared block to every handle, and the round ends when
// every client has raised a Data event for it. The listen callback gathers handles under m. The
// client callbacks share the received counter and wake the timing loop through done. Messages per
// second are the iterations times the number of clients.
void BM_FanOut(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    ServerChannel server;
    std::mutex m;
    std::vector<ConnectionHandle> handles;
    server.Listen(0, [&](const ChannelEvent& e) {
        if (e.kind == ChannelEventKind::Connected) {
            std::lock_guard l(m);
            handles.push_back(e.handle);
        }
    });
    std::atomic<int> received{0};
    std::mutex doneMutex;
    std::condition_variable done;
    std::vector<std::unique_ptr<ClientChannel>> peers;
    for (int i = 0; i < clients; ++i) {
        peers.push_back(std::make_unique<ClientChannel>());
        peers.back()->Connect("127.0.0.1", server.localPort(), [&](const ChannelEvent& e) {
            // One counter serves all clients; with 1000 clients a notify happens at 1000, 2000 and
            // so on, once per completed round.
            if (e.kind == ChannelEventKind::Data && ++received % clients == 0) {
                std::lock_guard l(doneMutex);
                done.notify_one();
            }
        });
    }
    // Spins until every Connected event has recorded its handle, so the first round reaches all
    // clients.
    while (true) {
        std::lock_guard l(m);
        if (static_cast<int>(handles.size()) == clients)
            break;
    }
    auto block = std::make_shared<const Bytes>(proto::songProgress("123.45"));
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (ConnectionHandle h : handles)
            server.Send(h, block);
        std::unique_lock l(doneMutex);
        // The target grows with each round: round 3 with 1000 clients waits for 3000 deliveries,
        // and the predicate covers spurious wakeups.
        done.wait(l, [&] { return received.load() >= round * clients; });
    }
    state.counters["messages/s"] =
        benchmark::Counter(double(state.iterations()) * clients, benchmark::Counter::kIsRate);
    // The clients are destroyed before the server is stopped.
    peers.clear();
    server.Stop();
}

} // namespace

BENCHMARK(BM_FanOut)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
