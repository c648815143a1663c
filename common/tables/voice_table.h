#pragma once
// Every voice the programs name: the server's own voices (its voice list and
// the console's voicecode) and the dialects a client can ask for. The lists,
// the codes that travel and what the speech engines make of a code all come
// from here.
#include <array>
#include <string_view>

namespace lirune {

// What a voice code asks for. The engines here cannot speak the dialects
// apart from Cantonese: every other one is read in Mandarin with its gender.
struct VoiceTraits {
    bool cantonese = false;
    bool female = true;
};

struct Voice {
    std::string_view caption; // as listed
    std::string_view code;    // as sent to the speech services
    VoiceTraits traits;
};

// The server's voices, by position in its voice list; the first is the
// voice after start-up.
inline constexpr std::array<Voice, 4> kServerVoices = {{
    {"普通女声", "0", {false, true}},
    {"普通男声", "1", {false, false}},
    {"情感合成-度逍遥", "3", {false, false}},
    {"情感合成-度丫丫", "4", {false, true}},
}};

// The dialects of a client's 方言框, by position; the first is the dialect
// after start-up.
inline constexpr std::array<Voice, 8> kClientDialects = {{
    {"普通话[女]", "62060", {false, true}},
    {"河南话[男]", "68030", {false, false}},
    {"湖南话[男]", "68010", {false, false}},
    {"东北话[女]", "68040", {false, true}},
    {"四川话[女]", "68060", {false, true}},
    {"陕西话[女]", "68080", {false, true}},
    {"台湾话[女]", "68120", {false, true}},
    {"粤语[女]", "10003", {true, true}},
}};

// The voice of a position of the server's list; a position outside it gives
// nothing.
constexpr const Voice* serverVoiceAt(int position)
{
    return position >= 0 && position < static_cast<int>(kServerVoices.size()) ? &kServerVoices[position] : nullptr;
}

// The server's or a client's voice with this code, or nothing.
constexpr const Voice* findVoice(std::string_view code)
{
    for (const Voice& v : kServerVoices)
        if (v.code == code)
            return &v;
    for (const Voice& v : kClientDialects)
        if (v.code == code)
            return &v;
    return nullptr;
}

} // namespace lirune
