#pragma once
// Speech from the second web speech service: an exchange value, a signed sign
// request, and a synthesis request on port 17063 whose MP3 answer is played.
#include "server/core/speech/speech_engine.h"
#include "server/core/speech/speech_settings.h"

namespace lirune::server {

class SecondSpeechEngine : public SpeechEngine {
public:
    explicit SecondSpeechEngine(const SpeechSettings& settings);

    std::string name() const override { return "second"; }
    // Empty audio unless the synthesis answer is "audio/mpeg". Speed and
    // volume are always 0.
    SpeechAudio synthesize(const std::string& text, const std::string& voice) override;

    // The header block of the sign request for a body of `bodyLength` bytes.
    std::string signHeaders(std::size_t bodyLength) const;
    // The synthesis address for the signed values.
    std::string synthesisUrl(const std::string& ts, const std::string& sign, const std::string& voice,
                             const std::string& text) const;

private:
    std::string m_serviceBase; // scheme://host[:port], no trailing "/"
    std::string m_origin;
    std::string m_synthesisBase;
};

} // namespace lirune::server
