// The offline engine: espeak-ng's Mandarin and Cantonese voices into WAV files.
#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <vector>

#include "offline_speech_engine.h"

namespace lirune {
namespace {

// Reads count bytes from offset at as a little-endian unsigned number. The loop starts at the last
// byte and shifts each earlier byte in below it, so the bytes 0x10 0x27 give 0x2710, which is
// 10000. The caller must keep at + count within the string.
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
    // Stops here so that the fixed-offset reads below never run past a short string; the EXPECT
    // above has already recorded the failure.
    if (wav.size() < 44)
        return 0;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // The RIFF size field counts every byte after the first eight.
    EXPECT_EQ(le(wav, 4, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(wav, 20, 2), 1u); // PCM
    EXPECT_EQ(le(wav, 22, 2), 1u); // mono
    const uint32_t rate = le(wav, 24, 4);
    EXPECT_GE(rate, 8000u);
    // The byte rate must be the sample rate times 2, because each mono 16-bit sample is two bytes.
    EXPECT_EQ(le(wav, 28, 4), rate * 2);
    EXPECT_EQ(le(wav, 34, 2), 16u);
    EXPECT_EQ(wav.substr(36, 4), "data");
    // The data size must equal everything after the 44-byte header, which rules out any extra
    // chunk between the header and the samples.
    EXPECT_EQ(le(wav, 40, 4), wav.size() - 44);
    // The duration is data bytes divided by 2 bytes per sample, then by the rate. For example,
    // 64000 data bytes at 16000 Hz give 2 seconds. A rate of zero returns 0 rather than dividing
    // by zero.
    return rate ? static_cast<double>(wav.size() - 44) / 2 / rate : 0;
}

const std::string Announcement = "即将播放的歌曲来自系统随机点播的晴天";

TEST(OfflineSpeech, MandarinAndCantoneseGiveAudio)
{
    OfflineSpeechEngine engine;
    // The mapping test below maps these three codes to female Mandarin, Cantonese and male
    // Mandarin.
    for (const char* voice : {"62060", "10003", "1"}) {
        SCOPED_TRACE(voice);
        const SpeechAudio audio = engine.synthesize(Announcement, voice);
        EXPECT_EQ(audio.suffix, "wav");
        EXPECT_GT(checkWav(audio.bytes), 1.0); // eighteen syllables take more than a second
    }
}

TEST(OfflineSpeech, VoiceCodesChooseLanguageAndGender)
{
    const std::pair<const char*, const char*> cases[] = {
        {"0", "cmn+f3"},     {"1", "cmn+m3"},     {"3", "cmn+m3"},     {"4", "cmn+f3"},
        {"62060", "cmn+f3"}, {"68030", "cmn+m3"}, {"68010", "cmn+m3"}, {"68040", "cmn+f3"},
        {"68060", "cmn+f3"}, {"68080", "cmn+f3"}, {"68120", "cmn+f3"}, {"10003", "yue+f3"},
        {"", "cmn+f3"},      {"99999", "cmn+f3"},
    };
    for (const auto& [voice, name] : cases) {
        SCOPED_TRACE(voice);
        EXPECT_EQ(OfflineSpeechEngine::espeakVoiceName(voice), name);
    }

    // The voice really changes: the same voice gives the same audio, another
    // language or gender other audio.
    OfflineSpeechEngine engine;
    const std::string mandarinFemale = engine.synthesize("你好", "62060").bytes;
    // Codes "0" and "62060" both map to cmn+f3 in the table above, so the bytes must match
    // exactly. This relies on synthesis giving the same output for the same text and voice.
    EXPECT_EQ(engine.synthesize("你好", "0").bytes, mandarinFemale);
    EXPECT_NE(engine.synthesize("你好", "1").bytes, mandarinFemale);
    EXPECT_NE(engine.synthesize("你好", "10003").bytes, mandarinFemale);
}

TEST(OfflineSpeech, EmptyTextGivesNothing)
{
    EXPECT_TRUE(OfflineSpeechEngine().synthesize("", "0").bytes.empty());
}

TEST(OfflineSpeech, ParallelCallsGiveTheSameAudioAsOneByOne)
{
    OfflineSpeechEngine engine;
    const std::vector<std::pair<std::string, std::string>> jobs = {
        {"你好", "62060"}, {"晴天", "10003"}, {"再见", "1"}, {"点歌", "68040"}};
    std::vector<std::string> expected;
    for (const auto& [text, voice] : jobs)
        expected.push_back(engine.synthesize(text, voice).bytes);

    std::vector<std::future<std::string>> results;
    for (int round = 0; round < 3; ++round)
        for (const auto& [text, voice] : jobs)
            results.push_back(std::async(std::launch::async, [&engine, text, voice] {
                return engine.synthesize(text, voice).bytes;
            }));
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        // Futures are pushed round by round in job order, so index i modulo the four jobs picks
        // out the job that future ran.
        EXPECT_EQ(results[i].get(), expected[i % jobs.size()]);
    }
}

} // namespace
} // namespace lirune
