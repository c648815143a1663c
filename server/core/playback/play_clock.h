#pragma once
// Where the room's song is, as listeners on other devices need it: the
// position heard at a moment of the server's monotonic clock, restated on
// every start, seek, pause, resume and skip and every two seconds. The
// position is an anchor that runs on with the clock; the player's own
// reading only moves it when the two part (a seek, a stall) or drift apart
// over a second, so listeners see a steady line rather than the jitter of
// each reading.
#include <QObject>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "server/core/audio/audio_player.h"

namespace lirune::server {

class PlayClock : public QObject {
    Q_OBJECT
public:
    struct Snapshot {
        ChannelHandle song = 0; // the channel: a new number for every song started
        bool playing = false;
        double position = 0; // seconds heard at `at`
        double at = 0;       // milliseconds of the monotonic clock
        double duration = 0;
        bool operator==(const Snapshot&) const = default;
    };

    // `song`: the channel of the room's song (the song starter's);
    // `clock`: monotonic milliseconds, empty for steadyMs().
    PlayClock(AudioPlayer& player, std::function<ChannelHandle()> song, std::function<double()> clock = {},
              QObject* parent = nullptr);

    // Milliseconds of the process's steady clock, the one answers carry.
    static double steadyMs();
    double now() const { return m_clock(); }

    const Snapshot& snapshot() const { return m_anchor; }
    // The position the anchor gives for `ms` of the clock.
    double positionAt(double ms) const;
    // The source the song plays from (file or URL); empty when none.
    const std::string& source() const { return m_source; }

    // The player's own reading this instant (what the anchor follows).
    double reading() const;

    // Reads the player now (the timer does every 100 ms).
    void check();

signals:
    // The anchor was restated; `songChanged` when it is another song.
    void moved(bool songChanged);

private:
    void restate(const Snapshot& s, bool songChanged);

    AudioPlayer& m_player;
    std::function<ChannelHandle()> m_song;
    std::function<double()> m_clock;
    QTimer m_timer;
    Snapshot m_anchor;
    std::string m_source;
    std::vector<double> m_drift; // reading minus anchor, while playing
    double m_lastSent = -1e12;
};

} // namespace lirune::server
