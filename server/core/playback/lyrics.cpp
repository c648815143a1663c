/*
 * Finds lyric lines by clock text and turns play positions into progress readings. Lyrics are
 * handled with their line breaks escaped as backslash plus n. LyricLineAt scans the text bracket
 * by bracket, and lyricLineInEffect calls it once for each second, walking backwards. clockText
 * builds the "mm:ss" key that those searches and readProgress share.
 */
#include "server/core/playback/lyrics.h"

#include <cmath>

#include "common/text.h"

namespace lirune::server {

std::string TextAfterLast(std::string_view text, std::string_view marker)
{
    // An empty marker yields an empty string, not the whole text; "a[01:02]b" with marker "01:02"
    // gives "]b".
    if (marker.empty())
        return {};
    const size_t at = text.rfind(marker);
    return at == std::string_view::npos ? std::string() : std::string(text.substr(at + marker.size()));
}

std::string LyricLineAt(std::string_view lyrics, std::string_view clock)
{
    std::string result;
    size_t start = 0;
    // Segments run from one '[' to the next; the <= lets a '[' at the very end give one empty last
    // segment.
    while (start <= lyrics.size()) {
        const size_t bracket = lyrics.find('[', start);
        const std::string_view segment =
            lyrics.substr(start, bracket == std::string_view::npos ? std::string_view::npos : bracket - start);
        // Every match overwrites result, so the last matching segment wins. For the segment
        // "00:05]Hello" plus an escaped break, the text after the last ']' is Hello plus the
        // break, and TextBefore cuts at the break.
        if (segment.find(clock) != std::string_view::npos) {
            const std::string afterClock = TextAfterLast(segment, clock);
            const size_t close = afterClock.rfind(']');
            const std::string afterBracket = close == std::string::npos ? std::string() : afterClock.substr(close + 1);
            result = TextBefore(afterBracket, "\\n");
        }
        if (bracket == std::string_view::npos)
            break;
        start = bracket + 1;
    }
    return result;
}

std::string lyricLineInEffect(std::string_view lyrics, int64_t seconds)
{
    // For 7 seconds with a stamp only at 00:05, it tries 00:07 and 00:06, then returns the 00:05
    // line; each try rescans the whole text.
    for (int64_t s = seconds; s >= 0; --s)
        if (std::string line = LyricLineAt(lyrics, clockText(s).toStdString()); !line.empty())
            return line;
    return {};
}

QString clockText(int64_t seconds)
{
    // Negative input shows as 00:00; 125 gives "02:05" and 6000 gives "100:00".
    if (seconds < 0)
        seconds = 0;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

ProgressReading readProgress(uint64_t position, uint64_t length, double bytesPerSecond, int scale)
{
    ProgressReading r;
    if (length == 0 || bytesPerSecond <= 0) {
        r.value = QStringLiteral("0");
        r.elapsed = r.total = clockText(0);
        return r;
    }
    r.known = true;
    // Clamping the position to the length keeps slider within 0..1000. For position 500 of length
    // 2000 at scale 578, slider is 250 and value is 144 (144.5, truncated).
    const double pos = static_cast<double>(std::min(position, length));
    const double len = static_cast<double>(length);
    r.slider = static_cast<int>(pos / (len / 1000.0));
    r.value = QString::number(static_cast<int64_t>(pos / (len / scale)));
    r.elapsedSeconds = static_cast<int64_t>(pos / bytesPerSecond);
    r.elapsed = clockText(r.elapsedSeconds);
    r.total = clockText(static_cast<int64_t>(len / bytesPerSecond));
    return r;
}

std::string EscapeLineBreaks(std::string_view lrc)
{
    std::string out;
    out.reserve(lrc.size() + lrc.size() / 16);
    for (size_t i = 0; i < lrc.size(); ++i) {
        // A CRLF pair becomes one escaped break, and so does a lone CR or LF.
        if (lrc[i] == '\r') {
            if (i + 1 < lrc.size() && lrc[i + 1] == '\n')
                ++i;
            out += "\\n";
        } else if (lrc[i] == '\n') {
            out += "\\n";
        } else {
            out += lrc[i];
        }
    }
    return out;
}

bool noLyrics(std::string_view lyrics)
{
    return lyrics.empty() || lyrics == "没有匹配到歌词.";
}

} // namespace lirune::server
