#pragma once
// The request queue's scheduler: an explicit Mode whose transitions write
// the periods of its four timers, the ticks that move between modes and the
// operator's playback actions. Songs are started by the SongStarter; the
// progress ticks tell the room the progress, time and lyric line.
#include <QObject>
#include <QTimer>

#include "server/core/audio/audio_player.h"
#include "server/core/playback/lyrics.h"
#include "server/core/playback/now_playing.h"
#include "server/core/playback/song_starter.h"
#include "server/core/room/queue_model.h"
#include "server/core/room/room_broadcaster.h"
#include "server/core/room/room_settings.h"

namespace lirune::server {

class Scheduler : public QObject {
    Q_OBJECT
public:
    // Stopped: service off. Watch: 时钟1 every 3 s. Requested: queued songs
    // play. Random: radio songs play. HandOver: only the random progress tick
    // runs until the song now playing ends.
    enum class Mode { Stopped, Watch, Requested, Random, HandOver };
    // The period presets (时钟1, time, 点播歌曲播放, 随机播放时钟).
    enum class Preset { Watch, Request, RequestFromRandom, Random, AfterRandomTick, PlayNow, Stopped };

    // Everything is borrowed and must outlive the scheduler; `now` is
    // written by the progress ticks. Random play is `settings.randomPlay`.
    Scheduler(AudioPlayer& player, QueueModel& queue, RoomBroadcaster& room, const RoomSettings& settings,
              SongStarter& starter, NowPlaying& now, QObject* parent = nullptr);

    Mode mode() const { return m_mode; }
    void apply(Preset preset);
    QTimer* requestTimer() { return &m_requestTimer; }               // 时钟1
    QTimer* progressTimer() { return &m_progressTimer; }             // time
    QTimer* randomTimer() { return &m_randomTimer; }                 // 点播歌曲播放
    QTimer* randomProgressTimer() { return &m_randomProgressTimer; } // 随机播放时钟

    // A row was appended: with nothing playing it starts at once instead of
    // at the next watch tick.
    void requestArrived();

    // Ticks.
    void RequestTick();
    void RandomTick();
    void RandomStep();
    void RequestProgressTick();
    void RandomProgressTick();

    // Operator actions.
    void PlayNow(int row);
    void SkipSong();
    void PauseSong();
    void ResumeSong();
    void SeekSong(int permille);
    // The random-play switch was clicked (its new value is in the settings).
    void randomPlayClicked(bool on);

signals:
    void nowPlayingChanged();
    // The operator moved the song playing to another position.
    void positionMoved();

private:
    void startQueued(int row, proto::TrailingSeparator trailing, bool broadcastQueue);
    void startRadio();
    void onEnded();
    void setPeriods(int request, int progress, int random, int randomProgress);
    void progressTick(int scale, bool random);
    void tellLyricLine(const std::string& lyrics, const ProgressReading& r, QString& label);
    AudioEngine::State songState() const;

    AudioPlayer& m_player;
    QueueModel& m_queue;
    RoomBroadcaster& m_room;
    const RoomSettings& m_settings;
    SongStarter& m_starter;
    NowPlaying& m_now;

    QTimer m_requestTimer;
    QTimer m_progressTimer;
    QTimer m_randomTimer;
    QTimer m_randomProgressTimer;
    Mode m_mode = Mode::Stopped;
    // The second whose line the room was last told; empty after a song
    // start or a seek, when the line in effect is looked up afresh.
    QString m_lyricSecond;
};

} // namespace lirune::server
