#pragma once
// When each waiting row of the queue will start: the rest of the song ahead
// plus the lengths of the rows before it. A row whose length nobody knows
// counts as an average song. A pure computation, so views and tests share it.
#include <optional>
#include <vector>

namespace lirune::server {

// Four minutes: a pop song, when the room has not yet seen any song's length.
inline constexpr double kFallbackSongSeconds = 240;

// The song the queue waits for, as the player read it.
struct SongAhead {
    double position = 0; // seconds heard at `atMs`
    double atMs = 0;     // when it was read, on the clock of `nowMs` below
    double length = 0;   // seconds; 0 when unknown
    bool paused = false; // a paused song does not run on with the clock
};

// The mean of the lengths above 0 in `known`; `fallback` when there are none.
double averageSongSeconds(const std::vector<double>& known, double fallback = kFallbackSongSeconds);

// The moment (milliseconds, on the clock of `nowMs`) each row starts, in
// queue order. `lengths`: each row's length in seconds, nullopt when
// unknown; `ahead`: the song playing or paused, nullopt when nothing holds
// the first row back.
std::vector<double> expectedStarts(const std::vector<std::optional<double>>& lengths,
                                   const std::optional<SongAhead>& ahead, double averageSeconds, double nowMs);

} // namespace lirune::server
