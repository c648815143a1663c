// The loudness level of a song: the gain toward the target under the peak
// ceiling, what the catalogue's answer says, and what libmpv really plays,
// written to a file by its pcm output and measured with ffmpeg's meter.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

#include "loudness.h"
#include "server/core/audio/audio_player.h"
#include "test_loudness.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// levelFor turns the settings and the optional measured loudness into a level. At the default
// target the measured gain passes through, so 12 stays 12. Moving the target to -23 shifts every
// gain by -5, so -10 becomes -15. The ceiling works out to -1 dBTP: a peak at -6 dBTP leaves room
// for only 5 of the 8 dB asked, and a peak of 1.2 gives -1 - 20·log10(1.2) ≈ -2.58. A peak of
// 0.001 would allow 59 dB, yet the result is the further bound kMaxBoostDb.
TEST(LoudnessLevel, GainTowardTheTargetUnderThePeakCeiling)
{
    // The default settings: enabled, a target of -18 (the dynamicTarget the unmeasured case
    // expects), and the dynamic normaliser for unmeasured songs. Each of the other three settings
    // differs from it in one field.
    const LoudnessSettings on;
    LoudnessSettings quieter = on;
    quieter.target = -23;
    LoudnessSettings off = on;
    off.enabled = false;
    LoudnessSettings plain = on;
    plain.dynamicForUnmeasured = false;
    struct Case {
        const char* what;
        LoudnessSettings settings;
        std::optional<TrackLoudness> loudness;
        AudioLevel expected;
    };
    const double halfScale = std::pow(10.0, -6.0 / 20); // -6 dBTP
    const std::vector<Case> cases = {
        {"a quiet song is raised", on, TrackLoudness{12, 0.1}, {12, false}},
        {"a loud song is lowered", on, TrackLoudness{-10, 1.0}, {-10, false}},
        {"another target shifts every gain", quieter, TrackLoudness{-10, 1.0}, {-15, false}},
        {"the peak stops a boost at the ceiling", on, TrackLoudness{8, halfScale}, {5, false}},
        {"a song already over the ceiling is lowered below it", on, TrackLoudness{0.5, 1.2},
         {-1 - 20 * std::log10(1.2), false}},
        {"a near-silent song gets a bounded boost", on, TrackLoudness{52, 0.001}, {kMaxBoostDb, false}},
        {"unmeasured: the dynamic normaliser, aimed at the target", on, std::nullopt, {0, true, -18}},
        {"unmeasured: aimed at another target", quieter, std::nullopt, {0, true, -23}},
        {"unmeasured, normaliser off: as it is", plain, std::nullopt, {0, false}},
        {"loudness off: every song as it is", off, TrackLoudness{12, 0.1}, {0, false}},
        {"loudness off: no normaliser either", off, std::nullopt, {0, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AudioLevel got = levelFor(c.settings, c.loudness);
        // A tolerance rather than equality, because the ceiling cases derive their expectation
        // through pow and log10.
        EXPECT_NEAR(got.gainDb, c.expected.gainDb, 1e-9);
        EXPECT_EQ(got.dynamic, c.expected.dynamic);
        // Compared exactly. Where a case gives only two values, the third is AudioLevel's own
        // default.
        EXPECT_EQ(got.dynamicTarget, c.expected.dynamicTarget);
    }
}

// cutTrackLoudness takes gain and peak from the catalogue's song-address JSON. It yields no value
// when the peak is absent, when the peak is zero, when the gain is text, or when the answer is
// empty.
TEST(LoudnessLevel, CutFromTheSongAddressAnswer)
{
    struct Case {
        const char* answer;
        std::optional<TrackLoudness> expected;
    };
    const std::vector<Case> cases = {
        {R"({"data":[{"id":7,"url":"http://h/audio/7.mp3","br":320000,"size":1,"md5":null,"code":200,"expi":1200,)"
         R"("type":"mp3","fee":0,"payed":0,"flag":0,"gain":-3.25,"peak":0.891}],"code":200})",
         TrackLoudness{-3.25, 0.891}},
        {R"({"data":[{"id":7,"url":"http://h/audio/7.mp3","br":320000,"flag":0}],"code":200})", std::nullopt},
        {R"({"data":[{"id":7,"url":null,"flag":0,"gain":1.5}],"code":200})", std::nullopt},
        // Another service's fields of the same names without a real peak.
        {R"({"data":[{"id":7,"url":"x","gain":0.0,"peak":0}],"code":200})", std::nullopt},
        {R"({"data":[{"id":7,"url":"x","gain":"loud","peak":1}],"code":200})", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        auto got = cutTrackLoudness(c.answer);
        // ASSERT stops the case when presence differs, so the dereferences below run only where a
        // value was expected.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(got->gain, c.expected->gain);
            EXPECT_DOUBLE_EQ(got->peak, c.expected->peak);
        }
    }
    // The text of the unmeasured mode: "dynamic" and "off" map to true and false, and another word
    // such as "on" is refused.
    EXPECT_EQ(parseUnmeasuredMode("dynamic"), true);
    EXPECT_EQ(parseUnmeasuredMode("off"), false);
    EXPECT_FALSE(parseUnmeasuredMode("on"));
}

namespace {

// Songs played by libmpv into a file of raw samples, one file per song.
class LevelledPlayback : public ::testing::Test {
protected:
    // Made in SetUpTestSuite and deleted in TearDownTestSuite, so every test of the suite shares
    // the same generated songs.
    static inline QTemporaryDir* dir = nullptr;
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        const fs::path d = dir->path().toStdString();
        // One tone at two levels far apart, so one song needs a raise and the other a cut.
        ASSERT_TRUE(makeTone(d / "quiet.mp3", -30, 2));
        ASSERT_TRUE(makeTone(d / "loud.mp3", -8, 2));
        // Long enough for the dynamic normaliser's window.
        ASSERT_TRUE(makeTone(d / "quiet-long.mp3", -30, 6));
        // Quiet with one click near full scale: the ceiling holds the boost.
        const std::string e = "0.04*sin(2*PI*440*t)+0.95*between(t\\,1\\,1.0005)";
        // A 0.04 sine at 440 Hz, plus a 0.95 step lasting half a millisecond at one second, on two
        // channels for two seconds. The comma inside between() is escaped so the filter parser
        // does not split on it.
        ASSERT_TRUE(ffmpegMake(d / "spiky.flac", "aevalsrc=exprs=" + e + "|" + e + ":d=2"));
    }
    static void TearDownTestSuite() { delete dir; }

    static fs::path file(const char* name) { return fs::path(dir->path().toStdString()) / name; }

    // The song's loudness as the catalogue would answer it.
    static std::optional<TrackLoudness> measured(const char* name)
    {
        std::string error;
        // Any failure becomes no value and the error text is dropped; callers assert on the
        // result.
        auto l = catalog::measureLoudness(file(name), error);
        if (!l)
            return std::nullopt;
        return TrackLoudness{catalog::replayGainOf(*l), catalog::linearPeakOf(*l)};
    }

    // Plays the song to its end into a new dump; the dump's path.
    fs::path play(const char* name, const LoudnessSettings& settings, const std::optional<TrackLoudness>& loudness)
    {
        // A new name per call, such as quiet.mp3.1.raw and then quiet.mp3.2.raw, so a second play
        // never adds to an earlier dump.
        const fs::path dump = file(name).string() + "." + std::to_string(++s_dumps) + ".raw";
        AudioPlayer p;
        p.setOutputOptions({"pcm:" + dump.string(), false, 1.0});
        EXPECT_TRUE(p.InitDevice());
        p.setLoudness(settings);
        bool ended = false;
        // Set by the ended signal. waitFor polls it for up to 20 seconds; a timeout fails the
        // test, but the dump path is still returned.
        QObject::connect(&p, &AudioPlayer::ended, [&] { ended = true; });
        const ChannelHandle h = p.CreateSongStream(file(name).string(), 0, loudness);
        EXPECT_NE(h, 0u);
        p.PlayChannel(h, false);
        EXPECT_TRUE(waitFor([&] { return ended; }, 20s));
        p.FreeDevice();
        return dump;
    }

    static inline int s_dumps = 0; // dumps are appended to: each gets a new name
};

} // namespace

// Both songs play with their measured loudness and must meter within 1 LU of the default target.
TEST_F(LevelledPlayback, SongsOfVeryDifferentLoudnessPlayAtTheTargetAndNoSampleCrossesTheCeiling)
{
    for (const char* name : {"quiet.mp3", "loud.mp3"}) {
        SCOPED_TRACE(name);
        auto loudness = measured(name);
        ASSERT_TRUE(loudness);
        const fs::path dump = play(name, LoudnessSettings{}, loudness);
        auto out = ffmpegLoudness(dump, {}, kRawPlayerOutput);
        ASSERT_TRUE(out);
        EXPECT_NEAR(out->integrated, LoudnessSettings::kDefaultTarget, 1.0);
        // A failed peak measurement counts as 0 dB.
        EXPECT_LE(ffmpegSamplePeak(dump, {}, kRawPlayerOutput).value_or(0), kPeakCeilingDb);
    }
}

// The quiet sine asks for a large raise, but the click near full scale leaves little headroom, so
// the gain comes from the peak.
TEST_F(LevelledPlayback, TheCeilingHoldsABoostTheLoudnessWouldAskFor)
{
    auto loudness = measured("spiky.flac");
    ASSERT_TRUE(loudness);
    auto source = ffmpegLoudness(file("spiky.flac"));
    ASSERT_TRUE(source);
    // Below -24 against the default target of -18, so more than 6 dB would be asked.
    ASSERT_LT(source->integrated, -24); // it would want a boost of several dB
    const fs::path dump = play("spiky.flac", LoudnessSettings{}, loudness);
    auto out = ffmpegLoudness(dump, {}, kRawPlayerOutput);
    ASSERT_TRUE(out);
    // The true peak gets 0.2 dB of slack over the ceiling; the sample peak checked next gets none.
    EXPECT_LE(out->truePeak, kPeakCeilingDb + 0.2);
    EXPECT_LE(ffmpegSamplePeak(dump, {}, kRawPlayerOutput).value_or(0), kPeakCeilingDb);
    // Raised by what the peak allows, no more and no less.
    EXPECT_NEAR(out->integrated - source->integrated, kPeakCeilingDb - source->truePeak, 0.5);
}

// The measured loudness is still passed in, yet with loudness disabled the output must meter
// within 0.5 LU of the file itself.
TEST_F(LevelledPlayback, WithLoudnessOffSongsPlayAsTheirFilesAre)
{
    LoudnessSettings off;
    off.enabled = false;
    for (const char* name : {"quiet.mp3", "loud.mp3"}) {
        SCOPED_TRACE(name);
        auto source = ffmpegLoudness(file(name));
        auto out = ffmpegLoudness(play(name, off, measured(name)), {}, kRawPlayerOutput);
        ASSERT_TRUE(source && out);
        EXPECT_NEAR(out->integrated, source->integrated, 0.5);
    }
}

// With no measurement, the default settings send the six-second quiet tone through the dynamic
// normaliser; with dynamicForUnmeasured off it plays unchanged.
TEST_F(LevelledPlayback, AnUnmeasuredSongGetsTheDynamicNormaliserOrNothing)
{
    auto source = ffmpegLoudness(file("quiet-long.mp3"));
    ASSERT_TRUE(source);
    const fs::path dump = play("quiet-long.mp3", LoudnessSettings{}, std::nullopt);
    auto normalised = ffmpegLoudness(dump, {}, kRawPlayerOutput);
    LoudnessSettings plain;
    plain.dynamicForUnmeasured = false;
    auto asItIs = ffmpegLoudness(play("quiet-long.mp3", plain, std::nullopt), {}, kRawPlayerOutput);
    ASSERT_TRUE(normalised && asItIs);
    // Raised toward the target (it follows the level, so not onto it).
    EXPECT_GT(normalised->integrated, source->integrated + 6);
    EXPECT_LT(normalised->integrated, LoudnessSettings::kDefaultTarget + 3);
    EXPECT_LE(ffmpegSamplePeak(dump, {}, kRawPlayerOutput).value_or(0), kPeakCeilingDb);
    EXPECT_NEAR(asItIs->integrated, source->integrated, 0.5);
}

// The null output is used because only the level the player reports is checked here, not the
// sound.
TEST_F(LevelledPlayback, ASettingChangedMidSongAppliesAtOnceAndOtherStreamsKeepTheirLevel)
{
    AudioPlayer p;
    p.setOutputOptions({"null", false, 1.0});
    ASSERT_TRUE(p.InitDevice());
    const auto loudness = measured("quiet.mp3");
    ASSERT_TRUE(loudness);
    const ChannelHandle h = p.CreateSongStream(file("quiet.mp3").string(), 0, loudness);
    ASSERT_NE(h, 0u);
    p.PlayChannel(h, false);
    // The quiet song's peak leaves room under the ceiling, so the level equals its measured gain.
    EXPECT_NEAR(p.currentLevel().gainDb, loudness->gain, 0.01);
    LoudnessSettings off;
    off.enabled = false;
    // Applies to the playing stream at once, without recreating it.
    p.setLoudness(off);
    EXPECT_EQ(p.currentLevel(), AudioLevel{});
    p.setLoudness(LoudnessSettings{});
    EXPECT_NEAR(p.currentLevel().gainDb, loudness->gain, 0.01);
    // A plain stream (a spoken announcement) plays as it is, whatever the setting.
    const ChannelHandle plain = p.CreateStream(file("loud.mp3").string());
    ASSERT_NE(plain, 0u);
    // Once the plain stream is created, the reported level is neutral, and applying the settings
    // again leaves it neutral.
    EXPECT_EQ(p.currentLevel(), AudioLevel{});
    p.setLoudness(LoudnessSettings{});
    EXPECT_EQ(p.currentLevel(), AudioLevel{});
}
