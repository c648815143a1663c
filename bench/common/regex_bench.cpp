// RegexMatcher over emoticon-search pages of 256 KB to 1 MB. The baseline,
// measured in the same run, is the marker cut (AllTextsBetween) over the same
// page; the closing lines print the ratios: regex time against the baseline,
// and each size against the smallest (linear growth gives 2 and 4).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

#include "regex_matcher.h"
#include "text.h"

namespace {

// One long line of HTML with a quoted value after every data-backup=.
std::string page(std::size_t size, bool withValues = true)
{
    // Whole div blocks are appended until the text reaches `size`, so the page is one long line
    // that ends slightly past `size` bytes and never short of it.
    std::string text = "<html><body>\n";
    for (int i = 0; text.size() < size; ++i) {
        text += "<div class=\"face-item\"><a href=\"/face/" + std::to_string(i) + "\" title=\"表情" +
                std::to_string(i) + "\"><img ";
        // Without values the attribute is renamed, so the text "data-backup=" never occurs and a
        // search for it cannot match anywhere.
        text += withValues ? "data-backup" : "data-source";
        text += "=\"https://img.example/face/" + std::to_string(i) + ".gif\" alt=\"\" /></a></div>";
    }
    return text;
}

const std::string& cachedPage(std::size_t size, bool withValues)
{
    // Pages are built once per (size, withValues) pair and shared by every benchmark with that
    // argument; a built page is never empty, because it starts with "<html>", so the empty check
    // only catches a new entry.
    static std::map<std::pair<std::size_t, bool>, std::string> pages;
    auto& p = pages[{size, withValues}];
    if (p.empty())
        p = page(size, withValues);
    return p;
}

void BM_MarkerCut(benchmark::State& state)
{
    const std::string& text = cachedPage(static_cast<std::size_t>(state.range(0)), true);
    for (auto _ : state) {
        // The marker cut is the baseline: it collects the text between each data-backup=" and the
        // next quote.
        auto values = lirune::AllTextsBetween(text, "data-backup=\"", "\"");
        benchmark::DoNotOptimize(values);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_RegexQuotedValues(benchmark::State& state)
{
    const std::string& text = cachedPage(static_cast<std::size_t>(state.range(0)), true);
    lirune::RegexMatcher m;
    for (auto _ : state) {
        bool found = m.Search("data-backup=#引号(.*?)#引号", text, false, false, true, true);
        benchmark::DoNotOptimize(found);
    }
    // Taken from the last iteration's search; every iteration searches the same page, so any
    // iteration would give the same count.
    state.counters["matches"] = m.MatchCount();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_RegexNoMatch(benchmark::State& state)
{
    // The page without values makes the search scan the whole text and fail, which times a full
    // pass with no matches.
    const std::string& text = cachedPage(static_cast<std::size_t>(state.range(0)), false);
    lirune::RegexMatcher m;
    for (auto _ : state) {
        bool found = m.Search("data-backup=#引号(.*?)#引号", text, false, false, true, true);
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// A pattern that backtracks without end stops at the match limit.
void BM_RegexCatastrophic(benchmark::State& state)
{
    // The trailing '!' makes $ fail after every split of the a's into a and aa is tried; three a's
    // already split three ways (a a a, a aa, aa a), and the count grows like the Fibonacci
    // numbers.
    const std::string text = std::string(static_cast<std::size_t>(state.range(0)), 'a') + "!";
    lirune::RegexMatcher m;
    for (auto _ : state) {
        bool found = m.Search("^(a|aa)+$", text, true, false);
        benchmark::DoNotOptimize(found);
    }
}

constexpr int64_t K = 1024;
BENCHMARK(BM_MarkerCut)->Arg(256 * K)->Arg(512 * K)->Arg(1024 * K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexQuotedValues)->Arg(256 * K)->Arg(512 * K)->Arg(1024 * K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexNoMatch)->Arg(256 * K)->Arg(512 * K)->Arg(1024 * K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexCatastrophic)->Arg(64)->Arg(1024 * K)->Unit(benchmark::kMillisecond);

// Prints as usual and keeps each run's time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Only per-iteration runs are kept, so aggregate rows such as means from repetitions
        // cannot overwrite a stored time.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void printRatios() const
    {
        // A benchmark filtered out of the run reads as 0, and the checks below skip any ratio with
        // a 0 base.
        auto time = [&](const std::string& name) {
            auto it = m_times.find(name);
            return it == m_times.end() ? 0.0 : it->second;
        };
        std::printf("\nRatios (same run):\n");
        // These strings are 256 K, 512 K and 1 M written out in bytes; they must match the Arg
        // values, because the keys are "name/arg".
        for (const char* size : {"262144", "524288", "1048576"}) {
            double base = time(std::string("BM_MarkerCut/") + size);
            double regex = time(std::string("BM_RegexQuotedValues/") + size);
            if (base > 0)
                std::printf("  regex / marker cut at %7s bytes: %.2f\n", size, regex / base);
        }
        for (const char* name : {"BM_MarkerCut", "BM_RegexQuotedValues", "BM_RegexNoMatch"}) {
            double small = time(std::string(name) + "/262144");
            if (small > 0)
                std::printf("  %-22s 512K / 256K: %.2f   1M / 256K: %.2f   (linear: 2 and 4)\n", name,
                            time(std::string(name) + "/524288") / small, time(std::string(name) + "/1048576") / small);
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Called after every benchmark has run, so all the times it divides are present.
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
