/*
 * Turns a song's measured loudness and the room's settings into the level the engine applies,
 * reads the loudness fields out of the catalogue's answer text, and applies sys.ini loudness keys
 * to the settings.
 */
#include "server/core/audio/loudness_level.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace lirune::server {

AudioLevel levelFor(const LoudnessSettings& settings, const std::optional<TrackLoudness>& loudness)
{
    if (!settings.enabled)
        return {};
    // An unmeasured song gets the dynamic normaliser aimed at the target, or no change.
    if (!loudness)
        return settings.dynamicForUnmeasured ? AudioLevel{0, true, settings.target} : AudioLevel{};
    // Gain -3 dB, target -14: -3 + 4 = 1 dB; a peak of 0.95 caps it at -1 + 0.446 = -0.554 dB, and
    // the result never exceeds 24 dB.
    double gain = loudness->gain + (settings.target - kReplayGainReference);
    // A peak of zero or below has no logarithm, so the ceiling is skipped.
    if (loudness->peak > 0)
        gain = std::min(gain, kPeakCeilingDb - 20 * std::log10(loudness->peak));
    return {std::min(gain, kMaxBoostDb), false, 0};
}

std::optional<TrackLoudness> cutTrackLoudness(std::string_view text)
{
    auto number = [&](std::string_view key) -> std::optional<double> {
        // The leading comma means a key that is the answer's first field is not found; the first
        // match is used, and characters after the number are ignored.
        const std::string marker = ",\"" + std::string(key) + "\":";
        size_t at = text.find(marker);
        if (at == std::string_view::npos)
            return std::nullopt;
        const char* begin = text.data() + at + marker.size();
        double v = 0;
        auto [end, ec] = std::from_chars(begin, text.data() + text.size(), v);
        return ec == std::errc() && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    };
    auto gain = number("gain");
    auto peak = number("peak");
    // A missing, unparsable, infinite or nonpositive value gives no measurement at all.
    if (!gain || !peak || *peak <= 0)
        return std::nullopt;
    return TrackLoudness{*gain, *peak};
}

std::optional<bool> parseUnmeasuredMode(std::string_view text)
{
    if (text == "dynamic")
        return true;
    if (text == "off")
        return false;
    return std::nullopt;
}

bool LoudnessSettings::set(std::string_view key, std::string_view value)
{
    if (key == "Loudness") {
        if (value != "真" && value != "假")
            return false;
        enabled = value == "真";
        return true;
    }
    if (key == "LoudnessTarget") {
        double v = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        // The whole value must be a number; the negated range test also rejects NaN.
        if (ec != std::errc() || end != value.data() + value.size() || !(v >= kMinTarget && v <= kMaxTarget))
            return false;
        target = v;
        return true;
    }
    if (key == "LoudnessUnmeasured") {
        auto mode = parseUnmeasuredMode(value);
        if (!mode)
            return false;
        dynamicForUnmeasured = *mode;
        return true;
    }
    return false;
}

} // namespace lirune::server
