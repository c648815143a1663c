#pragma once
// Tracks of known loudness made with ffmpeg, and ffmpeg's own ebur128 filter
// as the reference the catalogue's measurements are held to.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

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

// ffmpeg's ebur128 summary of `file` (or of `filter` applied to it first).
inline std::optional<ReferenceLoudness> ffmpegLoudness(const std::filesystem::path& file,
                                                       const std::string& before = {})
{
    std::string cmd = "ffmpeg -nostats -hide_banner -i '" + file.string() + "' -af '" +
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

// A WAV file whose length reads well but whose audio is in a format no
// decoder knows: compressed audio (with the sample count beside it) whose
// format tag is changed after writing.
inline bool makeUndecodableWav(const std::filesystem::path& out)
{
    if (!ffmpegMake(out, "sine=frequency=440:duration=2", "-c:a adpcm_ms"))
        return false;
    std::fstream f(out, std::ios::in | std::ios::out | std::ios::binary);
    char header[22] = {};
    f.read(header, sizeof header);
    if (std::string(header + 12, 4) != "fmt ")
        return false;
    f.seekp(20);
    f.write("\x34\x12", 2);
    return static_cast<bool>(f);
}

// Writes ReplayGain track tags, as another tool would have.
inline bool writeReplayGainTags(const std::filesystem::path& file, const std::string& gain, const std::string& peak)
{
    TagLib::FileRef ref(file.c_str());
    if (ref.isNull())
        return false;
    TagLib::PropertyMap map = ref.file()->properties();
    map.replace("REPLAYGAIN_TRACK_GAIN", TagLib::StringList(gain));
    map.replace("REPLAYGAIN_TRACK_PEAK", TagLib::StringList(peak));
    return ref.file()->setProperties(map).isEmpty() && ref.save();
}

} // namespace lirune::test
