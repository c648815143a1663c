/*
 * Keeps an anchor (song, playing flag, position, clock time, duration) that runs the position on
 * with the clock, and corrects it from the player in check. check runs every 100 ms and on each
 * player change. The anchor is restated on a new channel, a change of state or duration, a reading
 * off by more than a quarter second, or a median drift over 4 ms across ten readings. Otherwise it
 * is re-sent every two seconds. Each restatement emits moved.
 */
#include "server/core/playback/play_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>


namespace lirune::server {

namespace {

constexpr double kJumpSeconds = 0.25;     // a reading this far off is a seek or a stall
constexpr double kDriftSeconds = 0.004;   // a median drift past this moves the anchor
constexpr size_t kDriftSamples = 10;      // one second of readings
constexpr double kRestateMs = 2000;       // listeners that missed a change catch up

} // namespace

double PlayClock::steadyMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

PlayClock::PlayClock(AudioPlayer& player, std::function<ChannelHandle()> song, std::function<double()> clock,
                     QObject* parent)
    : QObject(parent), m_player(player), m_song(std::move(song)), m_clock(clock ? std::move(clock) : &PlayClock::steadyMs)
{
    m_anchor.at = m_clock();
    connect(&m_player, &AudioPlayer::changed, this, &PlayClock::check);
    connect(&m_timer, &QTimer::timeout, this, &PlayClock::check);
    m_timer.start(100);
}

double PlayClock::positionAt(double ms) const
{
    // Stopped or paused, the position holds still. Playing, it runs on from the anchor: 10 s
    // anchored at 5000 ms, read at 6500 ms, gives 11.5 s, capped at a known duration.
    if (!m_anchor.playing)
        return m_anchor.position;
    const double p = m_anchor.position + (ms - m_anchor.at) / 1000.0;
    return m_anchor.duration > 0 ? std::min(p, m_anchor.duration) : p;
}

double PlayClock::reading() const
{
    return m_player.livePosition(m_song());
}

void PlayClock::check()
{
    const ChannelHandle channel = m_song();
    const bool playing = m_player.ChannelState(channel) == AudioEngine::State::Playing;
    const double now = m_clock();
    Snapshot s{channel, playing, m_player.livePosition(channel), now,
               m_player.BytesToSeconds(channel, m_player.ChannelLength(channel))};
    // Another channel is another song, so the old drift samples are dropped and the source is read
    // again.
    if (channel != m_anchor.song) {
        m_drift.clear();
        m_source = m_player.channelSource(channel);
        restate(s, true);
        return;
    }
    if (!playing || !m_anchor.playing) {
        // Still or just moving: the reading stands as it is.
        m_drift.clear();
        // A change of state, a position differing by over 1 ms or a new duration restates at once;
        // otherwise the same position is re-sent with a fresh time every two seconds.
        if (playing != m_anchor.playing || std::abs(s.position - m_anchor.position) > 0.001 ||
            s.duration != m_anchor.duration)
            restate(s, false);
        else if (now - m_lastSent >= kRestateMs)
            restate({m_anchor.song, false, m_anchor.position, now, m_anchor.duration}, false);
        return;
    }
    const double error = s.position - positionAt(now);
    if (std::abs(error) > kJumpSeconds) {
        m_drift.clear();
        restate(s, false);
        return;
    }
    m_drift.push_back(error);
    // The next anchor keeps the extrapolated position, re-timed at now, so a restatement without
    // drift correction leaves the line where it was.
    Snapshot next{m_anchor.song, true, positionAt(now), now, s.duration};
    bool moved = s.duration != m_anchor.duration;
    if (m_drift.size() >= kDriftSamples) {
        // nth_element puts the middle value at index size/2 without a full sort: index 5 of ten,
        // the upper of the two middle values.
        std::nth_element(m_drift.begin(), m_drift.begin() + m_drift.size() / 2, m_drift.end());
        const double median = m_drift[m_drift.size() / 2];
        m_drift.clear();
        if (std::abs(median) > kDriftSeconds) {
            next.position += median;
            moved = true;
        }
    }
    if (moved || now - m_lastSent >= kRestateMs)
        restate(next, false);
}

void PlayClock::restate(const Snapshot& s, bool songChanged)
{
    m_anchor = s;
    m_lastSent = s.at;
    emit moved(songChanged);
}

} // namespace lirune::server
