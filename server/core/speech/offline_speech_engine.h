#pragma once
// Speech without any network: espeak-ng's Mandarin and Cantonese voices,
// synthesised into memory and returned as a WAV file.
#include "server/core/speech/speech_engine.h"

namespace lirune::server {

class OfflineSpeechEngine : public SpeechEngine {
public:
    std::string name() const override { return "offline"; }
    // Empty audio for an empty text, or when espeak-ng or its data is missing.
    SpeechAudio synthesize(const std::string& text, const std::string& voice) override;

    // The espeak-ng voice name used for a voice code ("cmn-latn-pinyin+f3", "yue+f3", ...).
    static std::string espeakVoiceName(const std::string& voice);
};

} // namespace lirune::server
