#pragma once
// Speech from the Baidu speech API: an OAuth token for every utterance, then
// a synthesis request whose MP3 answer is played.
#include "server/core/speech/speech_engine.h"
#include "server/core/speech/speech_settings.h"

namespace lirune::server {

class BaiduSpeechEngine : public SpeechEngine {
public:
    explicit BaiduSpeechEngine(const SpeechSettings& settings);

    std::string name() const override { return "baidu"; }
    // Empty audio unless the synthesis answer is "audio/mp3".
    SpeechAudio synthesize(const std::string& text, const std::string& voice) override;

    // The service's `per` for a voice code: the server's codes as they are,
    // a client's dialect code by its gender (0 female, 1 male), else 0.
    static int personFor(const std::string& voice);

private:
    std::string requestToken() const;

    std::string m_clientId;
    std::string m_clientSecret;
    std::string m_oauthBase;
    std::string m_synthesisBase;
};

} // namespace lirune::server
