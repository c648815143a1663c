// Scan throughput with real tag reading: a folder of 520 tagged audio files
// (copies of the demo library) indexed from scratch, after a first scan that
// is reported apart. The baseline is the tag
// reading alone on one thread over the same files; the scan adds the folder
// walk, lyric files, the worker threads and the index writes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

#include "scanner.h"
#include "tag_reader.h"

using namespace lirune::catalog;
namespace fs = std::filesystem;

namespace {

constexpr int kCopies = 40; // 13 songs each

struct Folder {
    fs::path dir;
    std::vector<fs::path> audio;

    Folder()
    {
        dir = fs::temp_directory_path() / ("lirune-scan-bench-" + std::to_string(getpid()));
        fs::path demo = dir / "demo";
        std::string cmd = "'" LIRUNE_BENCH_SOURCE_DIR "/scripts/make-demo-library' '" + demo.string() + "' >/dev/null";
        if (std::system(cmd.c_str()) != 0)
            std::abort();
        fs::remove_all(demo / "emoticons");
        fs::create_directories(dir / "music");
        for (int i = 0; i < kCopies; ++i)
            fs::copy(demo, dir / "music" / std::to_string(i), fs::copy_options::recursive);
        for (const auto& e : fs::recursive_directory_iterator(dir / "music"))
            if (e.is_regular_file() && isAudioExtension(e.path()))
                audio.push_back(e.path());
    }
    ~Folder()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Folder& folder()
{
    static Folder f;
    return f;
}

double baselineFilesPerSecond = 0;

void BM_TagReadOneThread(benchmark::State& state)
{
    auto& f = folder();
    size_t files = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const auto& p : f.audio) {
            Track t;
            std::string error;
            benchmark::DoNotOptimize(readTrackTags(p, t, error));
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        files += f.audio.size();
    }
    baselineFilesPerSecond = files / seconds;
    state.counters["files_per_s"] = baselineFilesPerSecond;
}

// One scan of the folder into a new index; the files read, and the seconds.
std::pair<size_t, double> scanOnce(const std::string& indexName)
{
    auto& f = folder();
    std::string error;
    auto db = CatalogDb::open((f.dir / indexName).string(), error);
    Scanner scanner(*db, f.dir / "music", nullptr);
    auto start = std::chrono::steady_clock::now();
    auto stats = scanner.run(false);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!stats || stats->added != f.audio.size())
        std::abort();
    return {stats->read, seconds};
}

void BM_FullScan(benchmark::State& state)
{
    // The first scan of a process also pays one-time costs (ICU compiling its
    // transforms); it is reported apart, not counted in the throughput.
    auto [firstFiles, firstSeconds] = scanOnce("index-first.sqlite");
    size_t files = 0;
    double seconds = 0;
    int round = 0;
    for (auto _ : state) {
        auto [read, secs] = scanOnce("index" + std::to_string(round++) + ".sqlite");
        files += read;
        seconds += secs;
    }
    double rate = files / seconds;
    state.counters["files_per_s"] = rate;
    state.counters["first_scan_ms"] = firstSeconds * 1000;
    state.counters["vs_tag_read"] = baselineFilesPerSecond > 0 ? rate / baselineFilesPerSecond : 0;
}

} // namespace

BENCHMARK(BM_TagReadOneThread)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullScan)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
