/*
 * Walks the queue from now, adding first what is left of the song ahead, then each row's length,
 * with the average standing in for any length unknown or not above zero.
 */
#include "server/core/room/expected_start.h"

#include <algorithm>

namespace lirune::server {

double averageSongSeconds(const std::vector<double>& known, double fallback)
{
    double sum = 0;
    int count = 0;
    for (double s : known)
        if (s > 0) {
            sum += s;
            ++count;
        }
    return count ? sum / count : fallback;
}

std::vector<double> expectedStarts(const std::vector<std::optional<double>>& lengths,
                                   const std::optional<SongAhead>& ahead, double averageSeconds, double nowMs)
{
    double at = nowMs;
    if (ahead) {
        // Read at 30 s, 2000 ms before nowMs, a playing song has been heard for 32 s; paused, it
        // stays at 30 s.
        const double heard = ahead->paused ? ahead->position : ahead->position + (nowMs - ahead->atMs) / 1000;
        const double length = ahead->length > 0 ? ahead->length : averageSeconds;
        at += std::max(0.0, length - heard) * 1000;
    }
    std::vector<double> starts;
    starts.reserve(lengths.size());
    for (const std::optional<double>& length : lengths) {
        starts.push_back(at);
        at += (length && *length > 0 ? *length : averageSeconds) * 1000;
    }
    return starts;
}

} // namespace lirune::server
