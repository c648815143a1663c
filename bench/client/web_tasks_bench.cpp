// The cost of the client's background web helper. A catalogue-sized answer
// (16 KB) from a loopback server, fetched (a) directly on the calling thread
// (the baseline: the best the machine can do, no thread hop, no GUI-thread
// delivery) and (b) through WebTasks, from run() to the result handler on the
// owning thread. The closing line prints the ratio of (b) to (a).
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

#include "http.h"
#include "raw_http_server.h"
#include "web_tasks.h"

using namespace lirune;
using namespace lirune::client;

namespace {

lirune::test::RawHttpServer& server()
{
    static lirune::test::RawHttpServer s([](const lirune::test::RawRequest&) {
        return std::optional<std::string>(lirune::test::httpResponse(200, std::string(16 * 1024, 'x')));
    });
    return s;
}

std::map<std::string, double> nsPerFetch;

void BM_DirectGet(benchmark::State& state)
{
    const std::string url = server().base() + "/search";
    for (auto _ : state) {
        Bytes b = HttpGetBytes(url);
        benchmark::DoNotOptimize(b);
    }
}

void BM_WebTasksGet(benchmark::State& state)
{
    const std::string url = server().base() + "/search";
    WebTasks web;
    for (auto _ : state) {
        bool done = false;
        web.run<Bytes>(
            QStringLiteral("search"), WebTasks::kPage, [url](WebJob&) { return HttpGetBytes(url); },
            [&](Bytes b) {
                benchmark::DoNotOptimize(b);
                done = true;
            });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

BENCHMARK(BM_DirectGet)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_WebTasksGet)->UseRealTime()->MinTime(1.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            nsPerFetch[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double direct = nsPerFetch["BM_DirectGet/min_time:1.000/real_time"];
    const double helper = nsPerFetch["BM_WebTasksGet/min_time:1.000/real_time"];
    if (direct > 0 && helper > 0)
        std::printf("web helper round trip / direct fetch on the calling thread: %.2f (%.0f us vs %.0f us)\n",
                    helper / direct, helper / 1000, direct / 1000);
    benchmark::Shutdown();
    return 0;
}
