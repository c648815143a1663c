// Loudness in the catalogue: the measurement against ffmpeg's own meter, the
// ReplayGain tags as the fallback for files that cannot be decoded, the gain
// in the song address answer, and an index of the previous layout measured
// in the background while it serves.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <map>
#include <mutex>

#include "bigram_tokenizer.h"
#include "catalog_service.h"
#include "catalog_support.h"
#include "http.h"
#include "loudness.h"
#include "loudness_support.h"
#include "musicapi.h"
#include "tag_reader.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::catalog;
using namespace lirune::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

enum class Expect { Measured, FromTag, Nothing };

struct Generated {
    const char* file;
    Expect expect;
    std::function<bool(const fs::path&)> make;
    Loudness tag{}; // what the tags say, where the file has them
};

const std::vector<Generated>& table()
{
    static const std::vector<Generated> cases = {
        {"quiet.mp3", Expect::Measured, [](const fs::path& p) { return makeTone(p, -30); }},
        {"middle.flac", Expect::Measured,
         [](const fs::path& p) { return ffmpegMake(p, "anoisesrc=color=pink:amplitude=0.12:duration=3:seed=7"); }},
        {"loud.mp3", Expect::Measured, [](const fs::path& p) { return makeTone(p, -8); }},
        // Quiet, with one click near full scale: the true peak, not the
        // loudness, limits what a player may add.
        {"spiky.flac", Expect::Measured,
         [](const fs::path& p) {
             // Both channels written, so no mixing lowers the click.
             const std::string e = "0.04*sin(2*PI*440*t)+0.95*between(t\\,1\\,1.0005)";
             return ffmpegMake(p, "aevalsrc=exprs=" + e + "|" + e + ":d=3");
         }},
        // The tag claims -27 LUFS; the content is at -18.
        {"tagged.mp3", Expect::Measured,
         [](const fs::path& p) {
             return makeTone(p, -18) && writeReplayGainTags(p, "+9.00 dB", "0.2");
         },
         {-27, 20 * std::log10(0.2)}},
        {"broken.wav", Expect::Nothing, [](const fs::path& p) { return makeUndecodableWav(p); }},
        {"broken-tagged.wav", Expect::FromTag,
         [](const fs::path& p) {
             return makeUndecodableWav(p) && writeReplayGainTags(p, "-4.00 dB", "0.5");
         },
         {-14, 20 * std::log10(0.5)}},
    };
    return cases;
}

// The generated folder and ffmpeg's measurement of each decodable file, made
// once for the program.
struct TestTracks {
    TempDir dir;
    fs::path music;
    std::map<std::string, ReferenceLoudness> reference;
    bool made = false;

    TestTracks() : music(dir.path() / "music")
    {
        fs::create_directories(music);
        for (const auto& c : table()) {
            if (!c.make(music / c.file))
                return;
            if (c.expect == Expect::Measured) {
                auto ref = ffmpegLoudness(music / c.file);
                if (!ref)
                    return;
                reference[c.file] = *ref;
            }
        }
        made = true;
    }
};

const TestTracks& library()
{
    static TestTracks lib;
    return lib;
}

std::string get(const std::string& url)
{
    HttpRequestOptions o;
    o.url = url;
    return HttpRequest(o);
}

// The number after `"key":` in an answer; nullopt when the field is missing.
std::optional<double> field(const std::string& body, const std::string& key)
{
    size_t at = body.find("\"" + key + "\":");
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtod(body.c_str() + at + key.size() + 3, nullptr);
}

double dbOf(double linear)
{
    return 20 * std::log10(linear);
}

// A running catalogue over a copy of the generated folder.
class LoudnessService : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(library().made) << "ffmpeg could not make the test tracks";
        fs::copy(library().music, dir.path() / "music", fs::copy_options::recursive);
    }
    bool start()
    {
        CatalogConfig c;
        c.musicDir = (dir.path() / "music").string();
        c.port = 0;
        c.bindAddress = "127.0.0.1";
        c.dbPath = (dir.path() / "catalog.sqlite").string();
        c.log = [this](const std::string& line) {
            std::lock_guard lock(logMutex);
            log.push_back(line);
        };
        service = std::make_unique<CatalogService>();
        if (!service->start(c))
            return false;
        base = "http://127.0.0.1:" + std::to_string(service->port());
        return true;
    }
    std::string idOf(const std::string& title)
    {
        for (const auto& s : MusicApi(base).SearchSongs(title, 0))
            if (s.name == title)
                return s.id;
        return {};
    }
    std::string songUrlAnswer(const std::string& title)
    {
        return get(base + "/song/url?id=" + idOf(title) + "&br=320000");
    }
    size_t logLinesWith(const std::string& text)
    {
        std::lock_guard lock(logMutex);
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }

    TempDir dir;
    std::unique_ptr<CatalogService> service;
    std::string base;
    std::mutex logMutex;
    std::vector<std::string> log;
};

} // namespace

TEST(LoudnessMeasurement, AgreesWithFfmpegsMeterWithinHalfALoudnessUnit)
{
    const TestTracks& lib = library();
    ASSERT_TRUE(lib.made) << "ffmpeg could not make the test tracks";
    for (const auto& c : table()) {
        SCOPED_TRACE(c.file);
        std::string error;
        auto measured = measureLoudness(lib.music / c.file, error);
        if (c.expect != Expect::Measured) {
            EXPECT_FALSE(measured);
            EXPECT_FALSE(error.empty());
            continue;
        }
        ASSERT_TRUE(measured) << error;
        const ReferenceLoudness& ref = lib.reference.at(c.file);
        EXPECT_NEAR(measured->integrated, ref.integrated, 0.5);
        EXPECT_NEAR(measured->truePeak, ref.truePeak, 0.5);
    }
    // The table spans what it claims to.
    EXPECT_LT(lib.reference.at("quiet.mp3").integrated, -28);
    EXPECT_GT(lib.reference.at("loud.mp3").integrated, -10);
    EXPECT_GT(lib.reference.at("spiky.flac").truePeak, -2);
    EXPECT_LT(lib.reference.at("spiky.flac").integrated, -20);
}

TEST(LoudnessMeasurement, ReplayGainTagsReadAsLoudness)
{
    ASSERT_TRUE(library().made);
    for (const auto& c : table()) {
        SCOPED_TRACE(c.file);
        auto tag = readReplayGain(library().music / c.file);
        if (c.tag.integrated == 0) {
            EXPECT_FALSE(tag);
            continue;
        }
        ASSERT_TRUE(tag);
        EXPECT_NEAR(tag->integrated, c.tag.integrated, 0.01);
        EXPECT_NEAR(tag->truePeak, c.tag.truePeak, 0.01);
    }
}

TEST_F(LoudnessService, EverySongIsIndexedAndItsAnswerCarriesTheGainWhereKnown)
{
    ASSERT_TRUE(start()) << service->lastError();
    EXPECT_EQ(service->trackCount(), table().size()); // the undecodable files too
    ASSERT_TRUE(waitFor([&] { return service->loudnessSettled(); }, 60s));

    for (const auto& c : table()) {
        const std::string title = fs::path(c.file).stem().string();
        SCOPED_TRACE(title);
        const std::string id = idOf(title);
        ASSERT_FALSE(id.empty());
        const std::string body = songUrlAnswer(title);
        // Every field a client cuts is where it was; the new ones come last.
        EXPECT_EQ(body.rfind("{\"data\":[{\"id\":" + id + ",\"url\":\"" + base + "/audio/" + id, 0), 0u) << body;
        EXPECT_EQ(cutSongUrl(body), base + "/audio/" + id + fs::path(c.file).extension().string());
        auto gain = field(body, "gain");
        auto peak = field(body, "peak");
        switch (c.expect) {
        case Expect::Measured: {
            const ReferenceLoudness& ref = library().reference.at(c.file);
            ASSERT_TRUE(gain && peak) << body;
            EXPECT_NE(body.find(",\"flag\":0,\"gain\":"), std::string::npos) << body;
            EXPECT_NEAR(*gain, -18 - ref.integrated, 0.5);
            EXPECT_NEAR(dbOf(*peak), ref.truePeak, 0.5);
            // The radio's link answer for the song says the same, after its fields.
            const std::string link = get(base + "/data/music/songlink?songIds=" + id);
            EXPECT_NE(link.find(",\"size\":" + std::to_string(fs::file_size(dir.path() / "music" / c.file)) +
                                ",\"gain\":"),
                      std::string::npos)
                << link;
            EXPECT_EQ(field(link, "gain"), gain);
            EXPECT_EQ(field(link, "peak"), peak);
            break;
        }
        case Expect::FromTag:
            ASSERT_TRUE(gain && peak) << body;
            EXPECT_NEAR(*gain, -18 - c.tag.integrated, 0.01);
            EXPECT_NEAR(*peak, 0.5, 1e-6);
            break;
        case Expect::Nothing:
            EXPECT_FALSE(gain) << body;
            EXPECT_FALSE(peak) << body;
            EXPECT_FALSE(field(get(base + "/data/music/songlink?songIds=" + id), "gain"));
            break;
        }
    }
    // One line for each file that could not be measured.
    EXPECT_EQ(logLinesWith("无法分析响度：broken.wav"), 1u);
    EXPECT_EQ(logLinesWith("无法分析响度：broken-tagged.wav"), 1u);
    EXPECT_GE(logLinesWith("响度分析 7/7"), 1u);
}

TEST_F(LoudnessService, AFileWhoseAudioChangedIsMeasuredAgainAndNothingElseIs)
{
    ASSERT_TRUE(start()) << service->lastError();
    ASSERT_TRUE(waitFor([&] { return service->loudnessSettled(); }, 60s));
    const double quietGain = field(songUrlAnswer("quiet"), "gain").value_or(0);
    EXPECT_GT(quietGain, 10);

    // New content under the old name; a lyric file beside another song.
    fs::path music = dir.path() / "music";
    fs::remove(music / "quiet.mp3");
    ASSERT_TRUE(makeTone(music / "quiet.mp3", -8, 2));
    std::ofstream(music / "loud.lrc") << "[00:00.00]歌词\n";
    const size_t before = logLinesWith("响度分析 ");
    ASSERT_TRUE(service->rescan());
    ASSERT_TRUE(waitFor([&] { return service->loudnessSettled() && logLinesWith("响度分析 1/1") > 0; }, 60s));
    EXPECT_NEAR(*field(songUrlAnswer("quiet"), "gain"), -10, 1.0);
    EXPECT_GT(logLinesWith("响度分析 "), before);
    EXPECT_EQ(logLinesWith("响度分析 2/2"), 0u); // loud.mp3 kept its measurement
}

TEST_F(LoudnessService, AnIndexOfThePreviousLayoutServesAtOnceAndIsMeasuredBehind)
{
    ASSERT_TRUE(start()) << service->lastError();
    ASSERT_TRUE(waitFor([&] { return service->loudnessSettled(); }, 60s));
    const size_t tracks = service->trackCount();
    service.reset();

    // The layout before loudness: the same tables without its columns.
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((dir.path() / "catalog.sqlite").c_str(), &raw), SQLITE_OK);
        char* msg = nullptr;
        ASSERT_TRUE(registerBigramTokenizer(raw)); // the search triggers use it
        EXPECT_EQ(sqlite3_exec(raw,
                               "DROP INDEX tracks_pending; ALTER TABLE tracks DROP COLUMN loudness_source; "
                               "ALTER TABLE tracks DROP COLUMN loudness; ALTER TABLE tracks DROP COLUMN true_peak; "
                               "UPDATE meta SET value = '4' WHERE key = 'schema';",
                               nullptr, nullptr, &msg),
                  SQLITE_OK)
            << (msg ? msg : "");
        sqlite3_free(msg);
        sqlite3_close(raw);
    }
    log.clear();
    ASSERT_TRUE(start()) << service->lastError();
    // Serving with every song before any is measured: the scan read no file.
    EXPECT_EQ(service->trackCount(), tracks);
    EXPECT_EQ(logLinesWith("新增 0，更新 0"), 1u);
    EXPECT_FALSE(cutSongUrl(songUrlAnswer("loud")).empty());
    ASSERT_TRUE(waitFor([&] { return service->loudnessSettled(); }, 60s));
    EXPECT_GE(logLinesWith("响度分析 7/7"), 1u);
    EXPECT_NEAR(*field(songUrlAnswer("loud"), "gain"), -18 - library().reference.at("loud.mp3").integrated, 0.5);
    EXPECT_TRUE(field(songUrlAnswer("broken-tagged"), "gain"));
}
