#include "server/core/speech/speech_voices.h"

#include <array>

namespace lirune::server {
namespace {

struct KnownVoice {
    std::string_view code;
    VoiceTraits traits;
};

constexpr std::array<KnownVoice, 12> knownVoices = {{
    {"0", {false, true}},      // 普通女声
    {"1", {false, false}},     // 普通男声
    {"3", {false, false}},     // 情感合成-度逍遥
    {"4", {false, true}},      // 情感合成-度丫丫
    {"62060", {false, true}},  // 普通话[女]
    {"68030", {false, false}}, // 河南话[男]
    {"68010", {false, false}}, // 湖南话[男]
    {"68040", {false, true}},  // 东北话[女]
    {"68060", {false, true}},  // 四川话[女]
    {"68080", {false, true}},  // 陕西话[女]
    {"68120", {false, true}},  // 台湾话[女]
    {"10003", {true, true}},   // 粤语[女]
}};

} // namespace

VoiceTraits voiceTraits(std::string_view code)
{
    for (const KnownVoice& voice : knownVoices)
        if (voice.code == code)
            return voice.traits;
    return {};
}

bool isServerVoiceCode(std::string_view code)
{
    return code == "0" || code == "1" || code == "3" || code == "4";
}

} // namespace lirune::server
