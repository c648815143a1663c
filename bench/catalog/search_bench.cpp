// Search latency of the catalogue over a synthetic index of 100,000 tracks:
// the raw FTS5 query in-process (the baseline), then the same queries as
// HTTP requests to the running service on loopback (keep-alive). Each
// reports p50 and p99 in microseconds; the HTTP one also its ratio to the
// baseline of the same run, and the size of the index file.
//
// A quarter of the Chinese names are written in traditional characters, and
// a third of the queries are typed the way people type Chinese without an
// input method: the pinyin of a name's start, its initials, or a name in the
// other script. ICU makes those queries here, independently of the index.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <time.h>

#include <sqlite3.h>

#include <httplib.h>
#include <unicode/translit.h>

#include "bigram_tokenizer.h"
#include "catalog_db.h"
#include "catalog_service.h"

using namespace lirune::catalog;
namespace fs = std::filesystem;

namespace {

constexpr int kTracks = 100000;
constexpr int kSamples = 4000;

const char* kChars = "爱你我的心是不在一人有这天了们么个中来上大为和国地到以说时要就出会可也生对能而子那得于着下自之"
                     "年过发后作里用道行所然家种事成方多经么去法学如都同现当没动面起看定天分还进好小部其些主样理心"
                     "她本前开但因只从想实日军者意无力它与长把机十民第公此已工使情明性知全三又关点正业外将两高间由问"
                     "很最重并物手应战向头文体政美相见被利什二等产或新己制身果加西斯月话合回特代内信表化老给世位次度"
                     "门任常先海通教儿原东声提立及比员解水名真论处走义各入几口认条平系气题活尔更别打女变四神总何电数"
                     "安少报才结反受目太量再感建务做接必场件计管期市直德资命山金指克许统区保至队形社便空决治展马科司"
                     "五基眼书非则听白却界达光放强即像难且权思王象完设式色路记南品住告类求据程北边死张该交规万取拉格"
                     "望觉术领共确传师观清今切院让识候带导争运笑飞风步改收根干造言联持组每济车亲极林服快办议往元英士"
                     "雨晴星夜梦春秋冬雪花月光海风云歌唱";
const std::vector<std::string> kWords = {"love",   "night",   "light",  "dream",   "heart", "rain",    "summer",
                                         "blue",   "road",    "home",   "fire",    "star",  "moon",    "river",
                                         "song",   "time",    "world",  "city",    "sky",   "dance",   "forever",
                                         "baby",   "tonight", "lonely", "wild",    "gold",  "ocean",   "memory",
                                         "shadow", "angel",   "winter", "morning", "hello", "goodbye", "sweet"};

std::string transformed(const char* id, const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    static std::map<std::string, std::unique_ptr<icu::Transliterator>> transforms;
    auto& t = transforms[id];
    if (!t)
        t.reset(icu::Transliterator::createInstance(icu::UnicodeString(id, -1, US_INV), UTRANS_FORWARD, status));
    if (!t)
        std::abort();
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    t->transliterate(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

// The pinyin syllables of a Chinese name, one per character.
std::vector<std::string> syllables(const std::string& name)
{
    std::vector<std::string> out;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(name);
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        std::string one;
        icu::UnicodeString(u.char32At(i)).toUTF8String(one);
        out.push_back(transformed("Han-Latin; Latin-ASCII; Lower", one));
    }
    return out;
}

struct Corpus {
    std::vector<std::string> chars; // UTF-8 characters of kChars
    std::mt19937 rng{20240601};

    Corpus()
    {
        std::string all = kChars;
        for (size_t i = 0; i < all.size(); i += 3)
            chars.push_back(all.substr(i, 3));
    }
    // Common characters far more often than rare ones, as in real titles.
    const std::string& skewedChar()
    {
        double u = std::uniform_real_distribution<double>(0, 1)(rng);
        return chars[static_cast<size_t>(u * u * chars.size()) % chars.size()];
    }
    // One name in four in traditional characters.
    std::string chinese(int minLen, int maxLen)
    {
        int n = std::uniform_int_distribution<int>(minLen, maxLen)(rng);
        std::string s;
        for (int i = 0; i < n; ++i)
            s += skewedChar();
        return rng() % 4 == 0 ? transformed("Simplified-Traditional", s) : s;
    }
    std::string english(int words)
    {
        std::string s;
        for (int i = 0; i < words; ++i)
            s += (s.empty() ? "" : " ") + kWords[rng() % kWords.size()];
        s[0] = static_cast<char>(std::toupper(s[0]));
        return s;
    }
};

struct Fixture {
    fs::path dir;
    std::unique_ptr<CatalogDb> db; // in-process reader for the baseline
    CatalogService service;
    std::vector<std::string> queries;
    uintmax_t indexBytes = 0;
    std::unique_ptr<httplib::Client> client;

    Fixture()
    {
        dir = fs::temp_directory_path() / ("lirune-search-bench-" + std::to_string(getpid()));
        fs::create_directories(dir / "music");
        std::string error;
        db = CatalogDb::open((dir / "index.sqlite").string(), error);
        Corpus c;
        std::vector<std::string> artists, albums;
        for (int i = 0; i < 3000; ++i)
            artists.push_back(i % 3 ? c.chinese(2, 3) : c.english(2));
        for (int i = 0; i < 10000; ++i)
            albums.push_back(i % 3 ? c.chinese(2, 5) : c.english(2));
        db->beginWrite();
        std::vector<std::string> titles;
        for (int i = 0; i < kTracks; ++i) {
            Track t;
            t.path = "synthetic/" + std::to_string(i) + ".mp3";
            t.title = i % 10 < 7 ? c.chinese(2, 8) : c.english(1 + static_cast<int>(c.rng() % 3));
            t.artists = {artists[c.rng() % artists.size()]};
            if (c.rng() % 8 == 0)
                t.artists.push_back(artists[c.rng() % artists.size()]);
            t.album = albums[c.rng() % albums.size()];
            t.durationMs = 200000;
            titles.push_back(t.title);
            db->saveTrack(t);
        }
        db->commitWrite();
        db.reset();
        sqlite3* raw = nullptr; // the index as it stays on disk, without its log
        sqlite3_open((dir / "index.sqlite").string().c_str(), &raw);
        sqlite3_exec(raw, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        indexBytes = fs::file_size(dir / "index.sqlite");
        db = CatalogDb::open((dir / "index.sqlite").string(), error);

        // What people type: parts of titles, artist names, a word, a character,
        // and a third of the time pinyin or the other script.
        for (int i = 0; i < 300; ++i) {
            if (i >= 200) {
                const std::string& title = titles[c.rng() % titles.size()];
                const std::string& artist = artists[c.rng() % artists.size()];
                const std::string& name = i % 2 ? title : artist;
                if (!(name[0] & 0x80)) {
                    queries.push_back(name.substr(0, name.find(' ')));
                    continue;
                }
                auto syl = syllables(name);
                std::string typed;
                switch (i % 5) {
                case 0:
                case 1: // the pinyin of the first two or three characters
                    for (size_t k = 0; k < std::min<size_t>(syl.size(), 2 + i % 2); ++k)
                        typed += syl[k];
                    break;
                case 2:
                case 3: // the initials
                    for (const auto& y : syl)
                        typed += y.substr(0, 1);
                    break;
                default: // in the other script
                    typed = transformed("Simplified-Traditional", name);
                    if (typed == name)
                        typed = transformed("Traditional-Simplified", name);
                    break;
                }
                queries.push_back(typed);
                continue;
            }
            const std::string& title = titles[c.rng() % titles.size()];
            switch (i % 10) {
            case 0:
            case 1:
            case 2:
            case 3: // two or three characters of a title
                if (title[0] & 0x80)
                    queries.push_back(title.substr(0, std::min<size_t>(title.size(), 3 * (2 + i % 2))));
                else
                    queries.push_back(title.substr(0, title.find(' ')));
                break;
            case 4:
            case 5:
                queries.push_back(artists[c.rng() % artists.size()]);
                break;
            case 6:
                queries.push_back(albums[c.rng() % albums.size()]);
                break;
            case 7:
                queries.push_back(kWords[c.rng() % kWords.size()]);
                break;
            case 8:
                queries.push_back(c.skewedChar());
                break;
            default:
                queries.push_back(c.chinese(2, 2) + " " + c.english(1));
                break;
            }
        }

        CatalogConfig config;
        config.musicDir = (dir / "music").string();
        config.dbPath = (dir / "index.sqlite").string();
        config.port = 0;
        config.bindAddress = "127.0.0.1";
        config.scan = false;
        if (!service.start(config))
            std::abort();
        client = std::make_unique<httplib::Client>("127.0.0.1", service.port());
        client->set_keep_alive(true);
    }
    ~Fixture()
    {
        service.stop();
        db.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};
Percentiles rawBaseline;

Percentiles percentiles(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))]; };
    return {at(0.50), at(0.99)};
}

std::string encoded(const std::string& s)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.')
            out += static_cast<char>(c);
        else
            out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

double threadCpuMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

// Wall-clock percentiles; with `cpu` also those of the thread's CPU time,
// which a busy machine disturbs far less (only meaningful in-process).
template <typename Query> Percentiles measure(benchmark::State& state, Query query, bool cpu = false)
{
    auto& f = fixture();
    std::vector<double> samples, cpuSamples;
    size_t i = 0;
    for (auto _ : state) {
        double cpuStart = cpu ? threadCpuMicros() : 0;
        auto start = std::chrono::steady_clock::now();
        query(f, f.queries[i++ % f.queries.size()]);
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (cpu)
            cpuSamples.push_back(threadCpuMicros() - cpuStart);
    }
    auto p = percentiles(samples);
    state.counters["p50_us"] = p.p50;
    state.counters["p99_us"] = p.p99;
    if (cpu) {
        auto c = percentiles(cpuSamples);
        state.counters["cpu_p50_us"] = c.p50;
        state.counters["cpu_p99_us"] = c.p99;
    }
    return p;
}

void BM_SearchRawFts(benchmark::State& state)
{
    rawBaseline = measure(
        state, [](Fixture& f, const std::string& q) { benchmark::DoNotOptimize(f.db->search(searchQuery(q), 31, 0)); },
        true);
}

void BM_SearchHttp(benchmark::State& state)
{
    auto p = measure(state, [](Fixture& f, const std::string& q) {
        auto res = f.client->Get("/search?keywords=" + encoded(q) + "&limit=30&offset=0");
        if (!res || res->status != 200)
            std::abort();
        benchmark::DoNotOptimize(res->body);
    });
    state.counters["index_MB"] = static_cast<double>(fixture().indexBytes) / (1 << 20);
    state.counters["p50_vs_raw"] = rawBaseline.p50 > 0 ? p.p50 / rawBaseline.p50 : 0;
    state.counters["p99_vs_raw"] = rawBaseline.p99 > 0 ? p.p99 / rawBaseline.p99 : 0;
}

} // namespace

BENCHMARK(BM_SearchRawFts)->Iterations(kSamples)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchHttp)->Iterations(kSamples)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
