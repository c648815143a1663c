#pragma once
#include <memory>
#include <string>
namespace lirune::server {
// Speech audio ready to play: the bytes of a file, and its kind.
struct SpeechAudio {
    std::string bytes;  // empty: nothing to play
    std::string suffix; // "mp3" or "wav"
};
class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    virtual std::string name() const = 0; // "offline", "baidu", "second"
    // Blocking; called on worker threads, possibly several at once (serialise inside where the library needs it).
    // `voice` is a voice code as the triggers give it: the server's VoiceCode or a client's DialectCode
    // (common/tables/voice_table.h lists both).
    virtual SpeechAudio synthesize(const std::string& text, const std::string& voice) = 0;
};
} // namespace lirune::server
