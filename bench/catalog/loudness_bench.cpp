// Loudness measurement against its floor, and what it costs the scan.
//
// Measurement: files/s of decoding and measuring on the analyser's worker
// count, against decoding alone in the same process on as many threads and
// against `ffmpeg -i f -f null -` on the same files with as many processes at
// once (the floor), over the demo library and over 1,000 generated files (ten
// tones and noises, each linked 100 times).
//
// Scan: a 10,000-file library (the demo library linked 770 times) from
// nothing to searchable, with the measurement off and on; and a forced rescan
// of it alone, and while the analyser is busy behind it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "catalog_service.h"
#include "loudness.h"
#include "tag_reader.h"

using namespace lirune::catalog;
namespace fs = std::filesystem;

namespace {

constexpr int kGeneratedKinds = 10;
constexpr int kGeneratedLinks = 100;
constexpr int kLibraryLinks = 770; // 13 songs each

// The analyser's own worker count: every core but one.
size_t workers()
{
    return std::max<size_t>(1, std::thread::hardware_concurrency() - 1);
}

bool run(const std::string& cmd)
{
    return std::system(cmd.c_str()) == 0;
}

struct Folders {
    fs::path dir;
    fs::path demo;
    fs::path generated;
    fs::path library;
    std::vector<fs::path> demoFiles;
    std::vector<fs::path> generatedFiles;

    Folders()
    {
        dir = fs::temp_directory_path() / ("lirune-loudness-bench-" + std::to_string(getpid()));
        demo = dir / "demo";
        generated = dir / "generated";
        library = dir / "library";
        if (!run("'" LIRUNE_BENCH_SOURCE_DIR "/scripts/make-demo-library' '" + demo.string() + "' >/dev/null"))
            std::abort();
        fs::remove_all(demo / "emoticons");
        demoFiles = audioIn(demo);

        // Five-second tones and noises at several levels; hard links make the
        // thousand files without a thousand ffmpeg runs or their disk space.
        fs::create_directories(generated / "kinds");
        for (int k = 0; k < kGeneratedKinds; ++k) {
            const std::string source = k % 2 ? "anoisesrc=color=pink:amplitude=0.2:duration=5:seed=" + std::to_string(k)
                                             : "sine=frequency=" + std::to_string(220 * (k + 1)) + ":duration=5";
            const fs::path out = generated / "kinds" / (std::to_string(k) + ".mp3");
            if (!run("ffmpeg -v error -y -f lavfi -i '" + source + ",volume=" + std::to_string(-k * 2) +
                     "dB' -ac 2 -ar 44100 -b:a 192k '" + out.string() + "' </dev/null"))
                std::abort();
            for (int i = 0; i < kGeneratedLinks; ++i) {
                fs::path link = generated / "files" / std::to_string(i) / (std::to_string(k) + ".mp3");
                fs::create_directories(link.parent_path());
                fs::create_hard_link(out, link);
            }
        }
        generatedFiles = audioIn(generated / "files");

        for (int i = 0; i < kLibraryLinks; ++i)
            for (const auto& f : demoFiles) {
                fs::path link = library / std::to_string(i) / f.lexically_relative(demo);
                fs::create_directories(link.parent_path());
                fs::create_hard_link(f, link);
            }
    }
    ~Folders()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    static std::vector<fs::path> audioIn(const fs::path& root)
    {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file() && isAudioExtension(e.path()))
                out.push_back(e.path());
        return out;
    }
};

Folders& folders()
{
    static Folders f;
    return f;
}

// Runs `work` over the files on `threads` threads; seconds taken.
double overFiles(const std::vector<fs::path>& files, size_t threads, const std::function<void(const fs::path&)>& work)
{
    std::atomic<size_t> next{0};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (size_t i = next++; i < files.size(); i = next++)
                work(files[i]);
        });
    for (auto& t : pool)
        t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const std::vector<fs::path>& filesOf(int set)
{
    return set == 0 ? folders().demoFiles : folders().generatedFiles;
}

double ffmpegFloor[2] = {0, 0};
double decodeFloor[2] = {0, 0};

// `ffmpeg -i f -f null -` over the files, as many at once as the analyser has workers.
void BM_FfmpegNullFloor(benchmark::State& state)
{
    const auto& files = filesOf(static_cast<int>(state.range(0)));
    const fs::path list = folders().dir / "list.txt";
    {
        std::ofstream out(list);
        for (const auto& f : files)
            out << f.string() << '\n';
    }
    double seconds = 0;
    size_t done = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!run("xargs -d '\\n' -P " + std::to_string(workers()) +
                 " -I{} ffmpeg -v error -nostdin -i {} -f null - < '" + list.string() + "'"))
            std::abort();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        done += files.size();
    }
    ffmpegFloor[state.range(0)] = done / seconds;
    state.counters["files_per_s"] = done / seconds;
    state.counters["workers"] = static_cast<double>(workers());
}

// Decoding alone, in process, on as many threads.
void BM_DecodeOnly(benchmark::State& state)
{
    const auto& files = filesOf(static_cast<int>(state.range(0)));
    double seconds = 0;
    size_t done = 0;
    for (auto _ : state) {
        seconds += overFiles(files, workers(), [](const fs::path& f) { benchmark::DoNotOptimize(decodeOnly(f)); });
        done += files.size();
    }
    decodeFloor[state.range(0)] = done / seconds;
    state.counters["files_per_s"] = done / seconds;
}

void BM_Measure(benchmark::State& state)
{
    const auto& files = filesOf(static_cast<int>(state.range(0)));
    double seconds = 0;
    size_t done = 0;
    for (auto _ : state) {
        seconds += overFiles(files, workers(), [](const fs::path& f) {
            std::string error;
            auto l = measureLoudness(f, error);
            if (!l)
                std::abort();
            benchmark::DoNotOptimize(l);
        });
        done += files.size();
    }
    const double rate = done / seconds;
    state.counters["files_per_s"] = rate;
    state.counters["vs_ffmpeg_floor"] = ffmpegFloor[state.range(0)] > 0 ? rate / ffmpegFloor[state.range(0)] : 0;
    state.counters["vs_decode_only"] = decodeFloor[state.range(0)] > 0 ? rate / decodeFloor[state.range(0)] : 0;
}

// The library from nothing to searchable: CatalogService::start returns once
// the scan is written and the service answers.
void BM_ScanToSearchable(benchmark::State& state)
{
    const bool measuring = state.range(0) != 0;
    double toSearchable = 0;
    double rescanAlone = 0;
    double rescanBehind = 0;
    int round = 0;
    for (auto _ : state) {
        CatalogConfig c;
        c.musicDir = folders().library.string();
        c.port = 0;
        c.bindAddress = "127.0.0.1";
        c.dbPath = (folders().dir / ("index-" + std::to_string(measuring) + "-" + std::to_string(round++) + ".sqlite"))
                       .string();
        c.measureLoudness = measuring;
        CatalogService service;
        auto start = std::chrono::steady_clock::now();
        if (!service.start(c) || service.trackCount() != folders().demoFiles.size() * kLibraryLinks)
            std::abort();
        toSearchable += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Every file read again: alone, or while the analyser measures behind.
        start = std::chrono::steady_clock::now();
        if (!service.rescan(true))
            std::abort();
        (measuring ? rescanBehind : rescanAlone) += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["to_searchable_s"] = toSearchable / n;
    state.counters["forced_rescan_s"] = (measuring ? rescanBehind : rescanAlone) / n;
    state.counters["files"] = static_cast<double>(folders().demoFiles.size() * kLibraryLinks);
}

} // namespace

// Arguments: 0 the demo library, 1 the 1,000 generated files.
BENCHMARK(BM_FfmpegNullFloor)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeOnly)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Measure)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument: measuring off (0) or on (1).
BENCHMARK(BM_ScanToSearchable)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
