#pragma once
// Tracks of known loudness made with ffmpeg, and ffmpeg's own ebur128 filter
// as the reference measurements are held to.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace lirune::test {

struct ReferenceLoudness {
    double integrated = 0; // LUFS
    double truePeak = 0;   // dBTP
};

inline std::string runAndRead(const std::string& cmd)
{
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// How ffmpeg reads the player's pcm output: raw float stereo at 44.1 kHz.
inline constexpr const char* kRawPlayerOutput = "-f f32le -ar 44100 -ac 2";
inline constexpr int kRawBytesPerSecond = 44100 * 2 * 4;

// ffmpeg's ebur128 summary of `file` (or of `before` applied to it first);
// `input` says how to read a file without a header.
inline std::optional<ReferenceLoudness> ffmpegLoudness(const std::filesystem::path& file,
                                                       const std::string& before = {}, const std::string& input = {})
{
    std::string cmd = "ffmpeg -nostats -hide_banner " + input + " -i '" + file.string() + "' -af '" +
                      (before.empty() ? "" : before + ",") + "ebur128=peak=true' -f null - 2>&1";
    std::string out = runAndRead(cmd);
    // The summary comes last: its "I:" and "Peak:" are the last ones.
    auto valueAfter = [&](const char* label) -> std::optional<double> {
        size_t at = out.rfind(label);
        if (at == std::string::npos)
            return std::nullopt;
        return std::strtod(out.c_str() + at + std::strlen(label), nullptr);
    };
    auto i = valueAfter("I:");
    auto peak = valueAfter("Peak:");
    if (!i || !peak)
        return std::nullopt;
    return ReferenceLoudness{*i, *peak};
}

// The highest sample of `file` in dBFS (after `before`), by ffmpeg's astats.
inline std::optional<double> ffmpegSamplePeak(const std::filesystem::path& file, const std::string& before = {},
                                              const std::string& input = {})
{
    std::string cmd = "ffmpeg -nostats -hide_banner " + input + " -i '" + file.string() + "' -af '" +
                      (before.empty() ? "" : before + ",") + "astats=measure_perchannel=none' -f null - 2>&1";
    std::string out = runAndRead(cmd);
    const char* label = "Peak level dB:";
    size_t at = out.rfind(label);
    if (at == std::string::npos)
        return std::nullopt;
    return std::strtod(out.c_str() + at + std::strlen(label), nullptr);
}

inline bool ffmpegMake(const std::filesystem::path& out, const std::string& source, const std::string& extra = {})
{
    std::string cmd = "ffmpeg -v error -y -f lavfi -i '" + source + "' -ac 2 -ar 44100 " + extra + " '" +
                      out.string() + "' </dev/null";
    return std::system(cmd.c_str()) == 0;
}

// A 1 kHz stereo tone of `seconds` at about `lufs` (ffmpeg's default sine,
// spread to two channels, is at -21.1 LUFS).
inline bool makeTone(const std::filesystem::path& out, double lufs, double seconds = 3, const std::string& extra = {})
{
    char source[128];
    std::snprintf(source, sizeof source, "sine=frequency=1000:duration=%g,volume=%.2fdB", seconds, lufs + 21.1);
    return ffmpegMake(out, source, extra);
}

} // namespace lirune::test
