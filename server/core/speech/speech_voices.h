#pragma once
// What a voice code asks for. The triggers give either the server's VoiceCode
// or a client's DialectCode; both lists are in the shared voice table.
#include <string_view>

#include "common/tables/voice_table.h"

namespace lirune::server {

// Unknown codes: Mandarin, female.
VoiceTraits voiceTraits(std::string_view code);

// Whether `code` is one of the server's own voice codes.
bool isServerVoiceCode(std::string_view code);

} // namespace lirune::server
