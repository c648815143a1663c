#pragma once
// The request queue's scheduler: four timers whose periods are the mode,
// the ticks that move between modes, the two song starts and the operator's
// playback actions. Web work of a song start runs on a worker; the start is
// finished on this object's thread, and no second start begins meanwhile.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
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
    // Which song start procedure asked for speech, and its text.
    using SpeechHook = std::function<void(SpeechKind, const QString& text)>;

    Scheduler(ServerCore* core, AudioPlayer* player, QObject* parent = nullptr);

    void setMusicApiBase(const std::string& base) { m_musicApiBase = base; }
    const std::string& musicApiBase() const { return m_musicApiBase; }
    void setSpeechHook(SpeechHook hook) { m_speech = std::move(hook); }
    void setRadio(Radio* radio) { m_radio = radio; }
    // How long random play waits before asking again for an empty playlist.
    void setEmptyPlaylistRetryMs(int ms) { m_emptyRetryMs = ms; }

    ChannelHandle currentChannel() const { return m_channel; }
    const std::string& currentLyrics() const { return m_lyrics; }
    bool startInFlight() const { return m_inFlight; }
    bool paused() const { return m_paused; }
    // Forget anything in flight (the service stopped).
    void reset();

    // The song the last start began: a queue row, or a radio song as a row
    // of requester "系统随机", title, artist, radio song id, picture address.
    struct CurrentSong {
        bool radio = false;
        QueueEntry entry;
    };
    const std::optional<CurrentSong>& currentSong() const { return m_current; }
    // After a restart: the queue row `entryId`, or the radio song `songId`,
    // begins `seconds` into the song when it next starts.
    void resumeRow(quint64 entryId, double seconds);
    void resumeRadio(const std::string& songId, double seconds);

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
    void StartQueuedSong(int row, SpeechKind speech, std::vector<int> columns, AfterStart after);
    void StartRadioSong(SpeechKind speech);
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

    ChannelHandle m_channel = 0; // the channel of the song now loaded
    std::string m_lyrics;
    bool m_inFlight = false;
    int m_generation = 0;
    bool m_paused = false;
    std::optional<CurrentSong> m_current;
    quint64 m_resumeRow = 0;
    std::string m_resumeRadio;
    double m_resumeSeconds = 0;
};

} // namespace lirune::server
