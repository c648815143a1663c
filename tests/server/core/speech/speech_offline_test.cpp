// The offline engine: espeak-ng's Mandarin and Cantonese voices into WAV files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <future>
#include <vector>

#include "server/core/speech/offline_speech_engine.h"

namespace lirune::server {
namespace {

uint32_t le(const std::string& bytes, std::size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Checks the file is 16-bit mono PCM WAV and returns its length in seconds.
double checkWav(const std::string& wav)
{
    EXPECT_GE(wav.size(), 44u);
    if (wav.size() < 44)
        return 0;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(le(wav, 4, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(wav, 20, 2), 1u); // PCM
    EXPECT_EQ(le(wav, 22, 2), 1u); // mono
    const uint32_t rate = le(wav, 24, 4);
    EXPECT_GE(rate, 8000u);
    EXPECT_EQ(le(wav, 28, 4), rate * 2);
    EXPECT_EQ(le(wav, 34, 2), 16u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le(wav, 40, 4), wav.size() - 44);
    return rate ? static_cast<double>(wav.size() - 44) / 2 / rate : 0;
}

// The median pitch of the voiced frames, by autocorrelation between 60 and
// 400 Hz; 0 when nothing is voiced.
double pitchHz(const std::string& wav)
{
    if (wav.size() <= 44)
        return 0;
    const int rate = static_cast<int>(le(wav, 24, 4));
    std::vector<double> samples;
    for (std::size_t at = 44; at + 1 < wav.size(); at += 2)
        samples.push_back(static_cast<int16_t>(le(wav, at, 2)));
    const std::size_t frame = 1024;
    const std::size_t minLag = rate / 400, maxLag = rate / 60;
    std::vector<double> pitches;
    for (std::size_t start = 0; start + frame + maxLag < samples.size(); start += frame / 2) {
        double energy = 0;
        for (std::size_t i = 0; i < frame; ++i)
            energy += samples[start + i] * samples[start + i];
        if (energy / frame < 1e5)
            continue; // silence
        std::size_t bestLag = 0;
        double best = 0;
        for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
            double correlation = 0;
            for (std::size_t i = 0; i < frame; ++i)
                correlation += samples[start + i] * samples[start + i + lag];
            if (correlation > best) {
                best = correlation;
                bestLag = lag;
            }
        }
        if (best > 0.5 * energy)
            pitches.push_back(static_cast<double>(rate) / bestLag);
    }
    if (pitches.empty())
        return 0;
    std::nth_element(pitches.begin(), pitches.begin() + pitches.size() / 2, pitches.end());
    return pitches[pitches.size() / 2];
}

// espeak-ng mixes a little randomness into its output, so two readings of a
// text by one voice differ slightly in samples and length.
bool near(double a, double b, double tolerance)
{
    return std::abs(a - b) <= tolerance * std::max(std::abs(a), std::abs(b));
}

const std::string Announcement = "即将播放的歌曲来自系统随机点播的晴天";

TEST(OfflineSpeech, MandarinAndCantoneseGiveAudio)
{
    OfflineSpeechEngine engine;
    for (const char* voice : {"62060", "10003", "1"}) {
        SCOPED_TRACE(voice);
        const SpeechAudio audio = engine.synthesize(Announcement, voice);
        EXPECT_EQ(audio.suffix, "wav");
        // Eighteen syllables take a few seconds; spelling them out (as the
        // plain Mandarin voice does, "ji two jiang one ...") takes far longer.
        const double seconds = checkWav(audio.bytes);
        EXPECT_GT(seconds, 1.0);
        EXPECT_LT(seconds, 6.0);
    }
}

TEST(OfflineSpeech, VoiceCodesChooseLanguageAndGender)
{
    const std::pair<const char*, const char*> cases[] = {
        {"0", "cmn-latn-pinyin+f3"},     {"1", "cmn-latn-pinyin+m3"},     {"3", "cmn-latn-pinyin+m3"},
        {"4", "cmn-latn-pinyin+f3"},     {"62060", "cmn-latn-pinyin+f3"}, {"68030", "cmn-latn-pinyin+m3"},
        {"68010", "cmn-latn-pinyin+m3"}, {"68040", "cmn-latn-pinyin+f3"}, {"68060", "cmn-latn-pinyin+f3"},
        {"68080", "cmn-latn-pinyin+f3"}, {"68120", "cmn-latn-pinyin+f3"}, {"10003", "yue+f3"},
        {"", "cmn-latn-pinyin+f3"},      {"99999", "cmn-latn-pinyin+f3"},
    };
    for (const auto& [voice, name] : cases) {
        SCOPED_TRACE(voice);
        EXPECT_EQ(OfflineSpeechEngine::espeakVoiceName(voice), name);
    }

    // What comes out follows: female voices speak about an octave above the
    // male ones, and Cantonese reads the text with other syllables, so that
    // its length differs from the Mandarin reading by far more than the few
    // samples of espeak-ng's jitter.
    OfflineSpeechEngine engine;
    const std::string mandarinFemale = engine.synthesize(Announcement, "62060").bytes;
    const std::string mandarinMale = engine.synthesize(Announcement, "68030").bytes;
    const std::string cantonese = engine.synthesize(Announcement, "10003").bytes;
    const double female = pitchHz(mandarinFemale);
    const double male = pitchHz(mandarinMale);
    EXPECT_GT(male, 60);
    EXPECT_GT(female, 1.5 * male);
    EXPECT_GT(pitchHz(cantonese), 1.3 * male);
    EXPECT_FALSE(near(static_cast<double>(cantonese.size()), static_cast<double>(mandarinFemale.size()), 0.1));

    const std::string serverFemale = engine.synthesize(Announcement, "0").bytes;
    EXPECT_TRUE(near(pitchHz(serverFemale), female, 0.1));
    EXPECT_TRUE(near(static_cast<double>(serverFemale.size()), static_cast<double>(mandarinFemale.size()), 0.05));
    EXPECT_TRUE(near(pitchHz(engine.synthesize(Announcement, "3").bytes), male, 0.1));
}

TEST(OfflineSpeech, EmptyTextGivesNothing)
{
    EXPECT_TRUE(OfflineSpeechEngine().synthesize("", "0").bytes.empty());
}

TEST(OfflineSpeech, ParallelCallsSoundAsOneByOne)
{
    OfflineSpeechEngine engine;
    const std::vector<std::pair<std::string, std::string>> jobs = {
        {"你好", "62060"}, {"晴天", "10003"}, {"再见", "1"}, {"点歌", "68040"}};
    std::vector<std::string> serial;
    for (const auto& [text, voice] : jobs)
        serial.push_back(engine.synthesize(text, voice).bytes);

    std::vector<std::future<std::string>> results;
    for (int round = 0; round < 3; ++round)
        for (const auto& [text, voice] : jobs)
            results.push_back(std::async(std::launch::async,
                                         [&engine, text, voice] { return engine.synthesize(text, voice).bytes; }));
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string parallel = results[i].get();
        const std::string& expected = serial[i % jobs.size()];
        checkWav(parallel);
        EXPECT_TRUE(near(static_cast<double>(parallel.size()), static_cast<double>(expected.size()), 0.05))
            << parallel.size() << " against " << expected.size();
        EXPECT_TRUE(near(pitchHz(parallel), pitchHz(expected), 0.1));
    }
}

} // namespace
} // namespace lirune::server
