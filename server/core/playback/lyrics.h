#pragma once
// Lyrics and progress: the lyric line of the current second, found in the
// raw lyric text on every tick, and the numbers and texts the progress ticks
// show and send. Texts are UTF-8.
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/radioapi.h" // FetchLyric

namespace lirune::server {

// The text after the last `marker`; empty when it does not occur.
std::string TextAfterLast(std::string_view text, std::string_view marker);

// The line stamped with `clock` ("mm:ss"): the last segment mentioning the
// clock wins, even when its line is empty.
std::string LyricLineAt(std::string_view lyrics, std::string_view clock);

// The line a listener arriving at `seconds` should see: that of the latest
// second up to `seconds` that has a non-empty line; empty when none has.
std::string lyricLineInEffect(std::string_view lyrics, int64_t seconds);

// "mm:ss" with at least two digits each (minutes may grow to three).
QString clockText(int64_t seconds);

// What one progress tick reads off the channel.
struct ProgressReading {
    int slider = 0;     // 0..1000
    QString value;      // 0..scale, whole units: clients read no fraction, so one would only add sends
    QString elapsed;    // "mm:ss"
    QString total;      // "mm:ss"
    int64_t elapsedSeconds = 0;
    bool known = false; // false while the length is unknown
    QString timeText() const { return elapsed + QStringLiteral(" | ") + total; }
    bool ended() const { return known && elapsed == total; }
};

// `scale` is 578 for requested songs and 400 for random play. With no
// length every number is zero (nothing is divided by zero).
ProgressReading readProgress(uint64_t position, uint64_t length, double bytesPerSecond, int scale);

// A plain LRC file in the form the lyric ticks read: every line break
// written as backslash + "n", as lyrics from the catalogue arrive.
std::string EscapeLineBreaks(std::string_view lrc);

// Whether a lyric text means "no lyrics".
bool noLyrics(std::string_view lyrics);

} // namespace lirune::server
