/*
 * Turns one audio file, through TagLib, into catalogue fields, its ReplayGain loudness or its
 * embedded cover. Every string taken from TagLib passes through utf8(), so stored text is trimmed,
 * valid UTF-8; values() drops entries that end up empty, and first() takes the first survivor.
 * pictureOf dispatches on the concrete file type to its ID3v2, FLAC/Xiph or MP4 picture store and
 * prefers a front cover. fromBytes fills in a missing or malformed MIME type by sniffing the
 * bytes. Each public reader opens its own FileRef, and only readTrackTags asks for audio
 * properties.
 */
#include "tag_reader.h"

#include <cmath>
#include <cstdlib>

#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "text_util.h"
#include "track_traits.h"

namespace lirune::catalog {
namespace {

std::string utf8(const TagLib::String& s)
{
    // to8Bit(true) yields UTF-8. Trimming runs before sanitizing, so edge whitespace and NULs are
    // gone before invalid bytes are replaced.
    return sanitizeUtf8(trim(s.to8Bit(true)));
}

std::vector<std::string> values(const TagLib::PropertyMap& map, const char* key)
{
    std::vector<std::string> out;
    auto it = map.find(key);
    if (it == map.end())
        return out;
    for (const auto& v : it->second) {
        std::string s = utf8(v);
        // Values that are blank after trimming are dropped, so first() returns the first non-blank
        // value or an empty string.
        if (!s.empty())
            out.push_back(std::move(s));
    }
    return out;
}

std::string first(const TagLib::PropertyMap& map, const char* key)
{
    auto v = values(map, key);
    return v.empty() ? std::string() : v.front();
}

Picture fromBytes(const TagLib::ByteVector& data, const TagLib::String& mime)
{
    Picture p{utf8(mime), std::string(data.data(), data.size())};
    // A MIME type that is empty or has no slash is replaced by the sniffed type, which is itself
    // empty for formats sniffPictureType does not know.
    if (p.mimeType.empty() || p.mimeType.find('/') == std::string::npos)
        p.mimeType = sniffPictureType(p.data);
    return p;
}

std::optional<Picture> fromId3v2(TagLib::ID3v2::Tag* tag)
{
    if (!tag)
        return std::nullopt;
    std::optional<Picture> found;
    for (auto* frame : tag->frameListMap()["APIC"]) {
        auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!pic || pic->picture().isEmpty())
            continue;
        // The first non-empty picture is kept as a fallback. A front cover replaces it and ends
        // the loop, so a later front cover beats an earlier back cover.
        if (!found || pic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
            found = fromBytes(pic->picture(), pic->mimeType());
        if (pic->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover)
            break;
    }
    return found;
}

std::optional<Picture> fromFlacPictures(const TagLib::List<TagLib::FLAC::Picture*>& list)
{
    std::optional<Picture> found;
    for (auto* pic : list) {
        if (!pic || pic->data().isEmpty())
            continue;
        if (!found || pic->type() == TagLib::FLAC::Picture::FrontCover)
            found = fromBytes(pic->data(), pic->mimeType());
        if (pic->type() == TagLib::FLAC::Picture::FrontCover)
            break;
    }
    return found;
}

std::optional<Picture> pictureOf(TagLib::File* file)
{
    if (auto* f = dynamic_cast<TagLib::MPEG::File*>(file))
        return f->hasID3v2Tag() ? fromId3v2(f->ID3v2Tag()) : std::nullopt;
    if (auto* f = dynamic_cast<TagLib::FLAC::File*>(file)) {
        auto p = fromFlacPictures(f->pictureList());
        // Pictures in FLAC picture blocks win; pictures in the Xiph comment are tried only when
        // there are none.
        if (!p && f->xiphComment())
            p = fromFlacPictures(f->xiphComment()->pictureList());
        return p;
    }
    if (auto* f = dynamic_cast<TagLib::MP4::File*>(file)) {
        if (!f->tag() || !f->tag()->contains("covr"))
            return std::nullopt;
        auto list = f->tag()->item("covr").toCoverArtList();
        if (list.isEmpty() || list.front().data().isEmpty())
            return std::nullopt;
        // Only the first covr item is used, and no MIME type is passed, so its type always comes
        // from sniffing.
        return fromBytes(list.front().data(), "");
    }
    if (auto* f = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file))
        return f->tag() ? fromFlacPictures(f->tag()->pictureList()) : std::nullopt;
    if (auto* f = dynamic_cast<TagLib::Ogg::Opus::File*>(file))
        return f->tag() ? fromFlacPictures(f->tag()->pictureList()) : std::nullopt;
    if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(file))
        return f->hasID3v2Tag() ? fromId3v2(f->ID3v2Tag()) : std::nullopt;
    if (auto* f = dynamic_cast<TagLib::RIFF::AIFF::File*>(file))
        return f->hasID3v2Tag() ? fromId3v2(f->tag()) : std::nullopt;
    return std::nullopt;
}

// "Artist - Title.mp3" is the most common way to name an untagged file.
void titleFromFileName(const std::filesystem::path& file, Track& track)
{
    std::string stem = sanitizeUtf8(file.stem().string());
    size_t dash = stem.find(" - ");
    // The stem is split only when no artist tag exists and there is text on both sides of the
    // dash. "Foo - Bar.mp3" gives artists {"Foo"} and title "Bar". When artists are already
    // tagged, the title is the whole "Foo - Bar".
    if (track.artists.empty() && dash != std::string::npos && dash > 0 && dash + 3 < stem.size()) {
        track.artists = splitArtists({stem.substr(0, dash)});
        track.title = trim(stem.substr(dash + 3));
    } else {
        track.title = trim(stem);
    }
    // A whitespace-only stem trims to empty; the untrimmed stem is used so a title still results.
    if (track.title.empty())
        track.title = stem;
}

} // namespace

bool isAudioExtension(const std::filesystem::path& file)
{
    static const std::vector<std::string> known = {".mp3", ".flac", ".ogg", ".oga",  ".opus", ".m4a", ".mp4",
                                                   ".aac", ".wav",  ".aif", ".aiff", ".wma",  ".ape", ".wv"};
    // Lower-casing lets ".MP3" or ".Flac" match. A name without an extension yields "" and never
    // matches.
    std::string ext = asciiLower(file.extension().string());
    return std::find(known.begin(), known.end(), ext) != known.end();
}

bool readTrackTags(const std::filesystem::path& file, Track& track, std::string& error)
{
    // Audio properties are requested here because duration and bitrate are filled from them.
    TagLib::FileRef ref(file.c_str(), true, TagLib::AudioProperties::Average);
    if (ref.isNull() || !ref.file()->isValid()) {
        error = "not a readable audio file";
        return false;
    }
    auto* props = ref.audioProperties();
    // A zero or negative length rejects the file with an error instead of indexing it with no
    // duration.
    if (!props || props->lengthInMilliseconds() <= 0) {
        error = "no audio stream found";
        return false;
    }
    track.durationMs = props->lengthInMilliseconds();
    track.bitrate = props->bitrate();

    TagLib::PropertyMap map = ref.file()->properties();
    track.title = first(map, "TITLE");
    track.artists = splitArtists(values(map, "ARTIST"));
    track.album = first(map, "ALBUM");
    track.albumArtist = first(map, "ALBUMARTIST");
    track.genre = first(map, "GENRE");
    // Year and track number come from the generic tag, which gives 0 when they are absent. Its
    // genre is only a fallback for an empty GENRE property.
    if (ref.tag()) {
        track.year = static_cast<int>(ref.tag()->year());
        track.trackNo = static_cast<int>(ref.tag()->track());
        if (track.genre.empty())
            track.genre = utf8(ref.tag()->genre());
    }
    if (track.year == 0) {
        std::string date = first(map, "DATE");
        // The first four characters are taken, so "2019-05-01" gives 2019. atoi returns 0 for
        // non-digits, which leaves the year at 0.
        if (date.size() >= 4)
            track.year = std::atoi(date.substr(0, 4).c_str());
    }
    if (track.title.empty())
        titleFromFileName(file, track);
    if (track.artists.empty())
        track.artists = {kUnknownArtist};
    auto lyrics = values(map, "LYRICS");
    // The value is already sanitized UTF-8, so decodeTextFile keeps its content, apart from
    // dropping a leading byte order mark and turning CR and CRLF into LF.
    track.lyrics = lyrics.empty() ? std::string() : decodeTextFile(lyrics.front());
    // The picture is extracted here only to learn whether one exists; its bytes are not kept.
    track.cover = pictureOf(ref.file()) ? CoverSource::Embedded : CoverSource::None;
    track.language = detectLanguage(track, values(map, "LANGUAGE"));
    return true;
}

std::optional<Loudness> readReplayGain(const std::filesystem::path& file)
{
    // The file is opened without audio properties, since only tags are needed.
    TagLib::FileRef ref(file.c_str(), false);
    if (ref.isNull())
        return std::nullopt;
    TagLib::PropertyMap map = ref.file()->properties();
    // "-6.20 dB", "0.988525"
    auto number = [](const std::string& text) -> std::optional<double> {
        char* end = nullptr;
        double v = std::strtod(text.c_str(), &end);
        // strtod parses the leading number and stops at the unit, so "-6.20 dB" gives -6.20. Text
        // without a leading number, infinity or NaN gives nullopt.
        return end != text.c_str() && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
    };
    auto gain = number(first(map, "REPLAYGAIN_TRACK_GAIN"));
    if (!gain)
        return std::nullopt;
    Loudness l;
    // The gain is the change that reaches the reference level, so the measured level is the
    // reference minus it. A gain of -6.20 dB means the track sits 6.20 dB above
    // kReplayGainReference.
    l.integrated = kReplayGainReference - *gain;
    auto peak = number(first(map, "REPLAYGAIN_TRACK_PEAK"));
    // The linear peak is converted to dB: 0.988525 gives 20·log10 ≈ -0.10 dB. A missing,
    // unparsable or non-positive peak becomes 0 dB.
    l.truePeak = peak && *peak > 0 ? 20 * std::log10(*peak) : 0;
    return l;
}

std::optional<Picture> readEmbeddedCover(const std::filesystem::path& file)
{
    TagLib::FileRef ref(file.c_str(), false);
    if (ref.isNull())
        return std::nullopt;
    // The result is nullopt for file types pictureOf does not handle, as well as for files without
    // a picture.
    return pictureOf(ref.file());
}

std::string sniffPictureType(std::string_view d)
{
    if (d.substr(0, 3) == "\xFF\xD8\xFF")
        return "image/jpeg";
    if (d.substr(0, 8) == "\x89PNG\r\n\x1A\n")
        return "image/png";
    if (d.substr(0, 4) == "GIF8")
        return "image/gif";
    if (d.substr(0, 2) == "BM")
        return "image/bmp";
    // The size check is needed because string_view::substr throws when its start exceeds the size.
    // The earlier substr(0, n) calls only shorten and cannot throw.
    if (d.size() >= 12 && d.substr(0, 4) == "RIFF" && d.substr(8, 4) == "WEBP")
        return "image/webp";
    return {};
}

} // namespace lirune::catalog
