// Scan throughput with real tag reading: a folder of 520 tagged audio files
// (copies of the demo library) indexed from scratch. The baseline is the tag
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

void BM_FullScan(benchmark::State& state)
{
    auto& f = folder();
    size_t files = 0;
    double seconds = 0;
    int round = 0;
    for (auto _ : state) {
        std::string error;
        auto db = CatalogDb::open((f.dir / ("index" + std::to_string(round++) + ".sqlite")).string(), error);
        Scanner scanner(*db, f.dir / "music", nullptr);
        auto start = std::chrono::steady_clock::now();
        auto stats = scanner.run(false);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!stats || stats->added != f.audio.size())
            std::abort();
        files += stats->read;
    }
    double rate = files / seconds;
    state.counters["files_per_s"] = rate;
    state.counters["vs_tag_read"] = baselineFilesPerSecond > 0 ? rate / baselineFilesPerSecond : 0;
}

} // namespace

BENCHMARK(BM_TagReadOneThread)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullScan)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
