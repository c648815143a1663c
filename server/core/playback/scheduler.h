#pragma once
// The request queue's scheduler: an explicit Mode whose transitions write
// the periods of its four timers, the ticks that move between modes, the two
// song starts and the operator's playback actions. Web work of a song start
// runs on a worker; the start is finished on this object's thread. While one
// start is in flight no second one begins: a start asked for meanwhile waits
// as the pending start and begins as soon as the first has finished.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/core/audio/audio_player.h"
#include "server/core/room/queue_model.h"

namespace lirune::server {

class Radio;
class ServerCore;

class Scheduler : public QObject {
    Q_OBJECT
public:
    enum class SpeechKind { Baidu, Second };
    // Stopped: service off. Watch: 时钟1 every 3 s. Requested: queued songs
    // play. Random: radio songs play. HandOver: only the random progress tick
    // runs until the song now playing ends.
    enum class Mode { Stopped, Watch, Requested, Random, HandOver };
    // The period presets (时钟1, time, 点播歌曲播放, 随机播放时钟).
    enum class Preset { Watch, Request, RequestFromRandom, Random, AfterRandomTick, PlayNow, Stopped };
    // Which song start procedure asked for speech, and its text.
    using SpeechHook = std::function<void(SpeechKind, const QString& text)>;

    Scheduler(ServerCore* core, AudioPlayer* player, QObject* parent = nullptr);
    ~Scheduler() override;

    void setMusicApiBase(const std::string& base) { m_musicApiBase = base; }
    const std::string& musicApiBase() const { return m_musicApiBase; }
    void setSpeechHook(SpeechHook hook) { m_speech = std::move(hook); }
    void setRadio(Radio* radio) { m_radio = radio; }
    // How long random play waits before asking again for an empty playlist.
    void setEmptyPlaylistRetryMs(int ms) { m_emptyRetryMs = ms; }

    Mode mode() const { return m_mode; }
    void apply(Preset preset);
    QTimer* requestTimer() { return &m_requestTimer; }               // 时钟1
    QTimer* progressTimer() { return &m_progressTimer; }             // time
    QTimer* randomTimer() { return &m_randomTimer; }                 // 点播歌曲播放
    QTimer* randomProgressTimer() { return &m_randomProgressTimer; } // 随机播放时钟

    ChannelHandle currentChannel() const { return m_channel; }
    const std::string& currentLyrics() const { return m_lyrics; }
    bool startInFlight() const { return m_inFlight; }
    bool paused() const { return m_paused; }
    // Forget anything in flight (the service stopped) and end its web work.
    void reset();
    // A row was appended: with nothing playing it starts at once instead of
    // at the next watch tick.
    void requestArrived();

    // The song the last start began: a queue row, or a radio song as a row
    // of requester "系统随机", title, artist, radio song id, picture address.
    struct CurrentSong {
        bool radio = false;
        QueueEntry entry;
    };
    const std::optional<CurrentSong>& currentSong() const { return m_current; }
    // After a restart: the queue row `entryId`, or the radio song `songId`,
    // begins `seconds` into the song when it next starts, and stays paused
    // if it was paused.
    void resumeRow(quint64 entryId, double seconds, bool paused = false);
    void resumeRadio(const std::string& songId, double seconds, bool paused = false);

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
    void DeleteSelected(int row);
    void ClearQueue();
    void randomPlayClicked(bool on);

signals:
    void pausedChanged(bool paused);
    void songStarted();

private:
    enum class AfterStart { BroadcastQueue, Nothing };
    struct Start {
        bool radio = false;
        quint64 rowId = 0; // a queued start: the row; 0 for whatever is row 0 then
        SpeechKind speech = SpeechKind::Baidu;
        std::vector<int> columns;
        AfterStart after = AfterStart::Nothing;
    };
    void StartQueuedSong(int row, SpeechKind speech, std::vector<int> columns, AfterStart after);
    void StartRadioSong(SpeechKind speech);
    // The one place that decides: begin now, or wait for the start in flight.
    void requestStart(Start start);
    void begin(const Start& start);
    void beginQueued(const Start& start);
    void beginRadio(const Start& start);
    void startFinished(bool started);
    void onEnded();
    void setPeriods(int request, int progress, int random, int randomProgress);
    void progressTick(int scale, bool random);
    void setPaused(bool paused);

    ServerCore* m_core;
    AudioPlayer* m_player;
    std::string m_musicApiBase;
    SpeechHook m_speech;
    Radio* m_radio = nullptr;
    int m_emptyRetryMs = 30000;
    qint64 m_lastEmptyRetry = -1;
    bool m_emptyLogged = false;

    QTimer m_requestTimer;
    QTimer m_progressTimer;
    QTimer m_randomTimer;
    QTimer m_randomProgressTimer;
    Mode m_mode = Mode::Stopped;

    ChannelHandle m_channel = 0; // the channel of the song now loaded
    std::string m_lyrics;
    bool m_inFlight = false;
    bool m_inFlightRadio = false; // what the start in flight plays
    std::optional<Start> m_pending;
    int m_generation = 0;
    // Raised when the service stops: the web work in flight gives up at once.
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    // Song starts run here, not in the shared pool: a catalogue that hangs
    // must not hold up the rest of the program's background work.
    QThreadPool m_pool;
    bool m_paused = false;
    std::optional<CurrentSong> m_current;
    quint64 m_resumeRow = 0;
    std::string m_resumeRadio;
    double m_resumeSeconds = 0;
    bool m_resumePaused = false;
};

} // namespace lirune::server
