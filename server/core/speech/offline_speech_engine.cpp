#include "server/core/speech/offline_speech_engine.h"

#include <espeak-ng/speak_lib.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "server/core/speech/speech_voices.h"

namespace lirune::server {
namespace {

// espeak-ng keeps one global synthesiser: every call goes through this lock.
std::mutex& espeakMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The sample rate after initialisation, or 0 when espeak-ng could not start.
// Called with the lock held.
int espeakSampleRate()
{
    static int rate = -1;
    if (rate < 0) {
        rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate <= 0)
            rate = 0;
    }
    return rate;
}

int collectSamples(short* samples, int count, espeak_EVENT* events)
{
    auto* out = static_cast<std::vector<int16_t>*>(events ? events->user_data : nullptr);
    if (out && samples && count > 0)
        out->insert(out->end(), samples, samples + count);
    return 0; // keep going
}

void putLe(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A RIFF/WAVE file of 16-bit mono PCM.
std::string wavFile(const std::vector<int16_t>& samples, int rate)
{
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    putLe(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    putLe(out, 16, 4); // fmt chunk size
    putLe(out, 1, 2);  // PCM
    putLe(out, 1, 2);  // mono
    putLe(out, static_cast<uint32_t>(rate), 4);
    putLe(out, static_cast<uint32_t>(rate) * 2, 4); // bytes per second
    putLe(out, 2, 2);                               // block align
    putLe(out, 16, 2);                              // bits per sample
    out += "data";
    putLe(out, dataBytes, 4);
    for (int16_t sample : samples)
        putLe(out, static_cast<uint16_t>(sample), 2);
    return out;
}

} // namespace

std::string OfflineSpeechEngine::espeakVoiceName(const std::string& voice)
{
    const VoiceTraits traits = voiceTraits(voice);
    // The plain "cmn" voice spells the characters out as pinyin read in
    // English; the pinyin voice speaks them (and still reads English words
    // that are not pinyin as English).
    return std::string(traits.cantonese ? "yue" : "cmn-latn-pinyin") + (traits.female ? "+f3" : "+m3");
}

SpeechAudio OfflineSpeechEngine::synthesize(const std::string& text, const std::string& voice)
{
    if (text.empty())
        return {};
    std::vector<int16_t> samples;
    int rate = 0;
    {
        std::lock_guard lock(espeakMutex());
        rate = espeakSampleRate();
        if (rate == 0)
            return {};
        espeak_SetSynthCallback(collectSamples);
        if (espeak_SetVoiceByName(espeakVoiceName(voice).c_str()) != EE_OK)
            return {};
        const espeak_ERROR result =
            espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &samples);
        if (result != EE_OK)
            return {};
    }
    if (samples.empty())
        return {};
    return {wavFile(samples, rate), "wav"};
}

} // namespace lirune::server
