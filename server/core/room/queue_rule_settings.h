#pragma once
// The rules a request must pass before it joins the queue. All off by
// default: the room takes every request until the operator asks otherwise.

namespace lirune::server {

struct QueueRuleSettings {
    bool noDuplicates = false;     // a song already waiting or playing is refused
    int maxWaitingPerUser = 0;     // songs one member may have waiting; 0: no cap
    int replayCooldownMinutes = 0; // a song finished this recently is refused; 0: off
    int maxSongMinutes = 0;        // a longer song is refused; 0: off

    bool operator==(const QueueRuleSettings&) const = default;

    // The largest values a setting takes: a day of cool-down, ten hours of song.
    static constexpr int kMaxWaitingPerUser = 1000;
    static constexpr int kMaxReplayCooldownMinutes = 1440;
    static constexpr int kMaxSongMinutes = 600;
};

} // namespace lirune::server
