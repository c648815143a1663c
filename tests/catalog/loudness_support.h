#pragma once
// Files the catalogue's loudness tests need beside the generated tones: one
// no decoder reads, and ReplayGain tags written as another tool would.
#include <filesystem>
#include <fstream>
#include <string>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include "test_loudness.h"

namespace lirune::test {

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
