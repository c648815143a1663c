#pragma once
// What a voice code asks for. The triggers give either the server's VoiceCode
// ("0" and "4" female, "1" and "3" male) or a client's DialectCode, whose
// dialects the engines here cannot speak apart from Cantonese: every other
// dialect is read in Mandarin with the dialect's gender.
#include <string_view>

namespace lirune::server {

struct VoiceTraits {
    bool cantonese = false;
    bool female = true;
};

// Unknown codes: Mandarin, female.
VoiceTraits voiceTraits(std::string_view code);

// Whether `code` is one of the server's own voice codes ("0", "1", "3", "4").
bool isServerVoiceCode(std::string_view code);

} // namespace lirune::server
