#pragma once
// How loud a song plays: the gain that brings its measured loudness to the
// room's target, held under the true-peak ceiling so that no song clips; a
// song without a measurement gets the dynamic normaliser or nothing.
#include <optional>
#include <string_view>

namespace lirune::server {

// A song's loudness as the catalogue answers it: the track gain in dB toward
// the ReplayGain reference (-18 LUFS) and the true peak as a linear factor.
struct TrackLoudness {
    double gain = 0;
    double peak = 1;
};

struct LoudnessSettings {
    static constexpr double kDefaultTarget = -18.0;
    static constexpr double kMinTarget = -40.0;
    static constexpr double kMaxTarget = -5.0;
    bool enabled = true;
    double target = kDefaultTarget;  // LUFS
    bool dynamicForUnmeasured = true; // false: unmeasured songs play as they are

    // Sets one value by its sys.ini [Lirune] key: `Loudness` ("真" or "假"),
    // `LoudnessTarget` (LUFS, kMinTarget to kMaxTarget), `LoudnessUnmeasured`
    // ("dynamic" or "off"). False, and nothing changed, for another key or a
    // value out of range.
    bool set(std::string_view key, std::string_view value);
};

// What the engine applies on top of the operator's volume.
struct AudioLevel {
    double gainDb = 0;
    bool dynamic = false; // the dynamic normaliser instead of a fixed gain
    double dynamicTarget = 0; // LUFS the normaliser aims its RMS at
    bool operator==(const AudioLevel&) const = default;
};

inline constexpr double kReplayGainReference = -18.0;
// True peaks stay below this after the gain (dBTP).
inline constexpr double kPeakCeilingDb = -1.0;
// A near-silent track would ask for an absurd boost.
inline constexpr double kMaxBoostDb = 24.0;

AudioLevel levelFor(const LoudnessSettings& settings, const std::optional<TrackLoudness>& loudness);

// The song's loudness from the catalogue's song address answer ("gain" and
// "peak" after the fields clients cut); nullopt when it carries none.
std::optional<TrackLoudness> cutTrackLoudness(std::string_view songUrlAnswer);

// "dynamic" or "off", as sys.ini spells the unmeasured setting.
std::optional<bool> parseUnmeasuredMode(std::string_view text);

} // namespace lirune::server
