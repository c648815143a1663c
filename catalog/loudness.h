#pragma once
// A track's loudness: integrated loudness and true peak after EBU R128
// (ITU-R BS.1770), measured by decoding the whole file, or taken from its
// ReplayGain tags when it cannot be decoded.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

namespace lirune::catalog {

// The loudness ReplayGain 2.0 gains aim at; the catalogue answers gains
// toward it, so that a player with another target shifts them by the difference.
inline constexpr double kReplayGainReference = -18.0;

enum class LoudnessSource {
    Pending = 0,  // not measured yet
    Measured = 1, // decoded and measured here
    Tag = 2,      // the file could not be decoded; its ReplayGain tags
    None = 3,     // neither
};

struct Loudness {
    double integrated = 0; // LUFS
    double truePeak = 0;   // dBTP
};

// Decodes every audio frame of `file` and measures it. nullopt with a reason
// in `error` when it cannot be decoded, or when `stop` is set meanwhile.
std::optional<Loudness> measureLoudness(const std::filesystem::path& file, std::string& error,
                                        const std::atomic<bool>* stop = nullptr);

// Only decodes, for the benchmark's floor: false when the file cannot be decoded.
bool decodeOnly(const std::filesystem::path& file);

// The track gain toward kReplayGainReference in dB and the true peak as a
// linear factor, rounded as ReplayGain tags write them (0.01 dB, 6 decimals).
double replayGainOf(const Loudness& l);
double linearPeakOf(const Loudness& l);

} // namespace lirune::catalog
