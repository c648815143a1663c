/*
 * Looks voice codes up in the shared voice table: traits come through findVoice for any known
 * code, while the server-code test scans only kServerVoices.
 */
#include "server/core/speech/speech_voices.h"

namespace lirune::server {

VoiceTraits voiceTraits(std::string_view code)
{
    const Voice* voice = findVoice(code);
    return voice ? voice->traits : VoiceTraits{};
}

bool isServerVoiceCode(std::string_view code)
{
    for (const Voice& voice : kServerVoices)
        if (voice.code == code)
            return true;
    return false;
}

} // namespace lirune::server
