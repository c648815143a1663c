#pragma once
// Starts songs: a queued row or the radio's next song. The web work of a
// start (address, lyrics, cover) runs on a worker through the SongSource;
// the start is finished on this object's thread: play, speak, tell the
// room, show, remove the row. While one start is in flight no second one
// begins: a start asked for meanwhile waits as the pending start and begins
// as soon as the first has finished. It keeps the song it loaded: its
// channel, lyrics and pause, and where a song interrupted by a restart
// goes on.
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "protocol/outgoing.h"
#include "server/core/audio/audio_player.h"
#include "server/core/playback/now_playing.h"
#include "server/core/playback/song_source.h"
#include "server/core/room/queue_model.h"
#include "server/core/room/room_broadcaster.h"
#include "server/core/room/room_settings.h"

namespace lirune::server {

class Radio;

class SongStarter : public QObject {
    Q_OBJECT
public:
    // Everything is borrowed and must outlive the starter; `now` is written
    // as songs start.
    SongStarter(AudioPlayer& player, QueueModel& queue, Radio& radio, RoomBroadcaster& room,
                const RoomSettings& settings, NowPlaying& now, std::unique_ptr<SongSource> source,
                QObject* parent = nullptr);
    ~SongStarter() override;

    // A queued start: the row `rowId`, or whatever is row 0 when it begins
    // (0). `trailing`: whether "歌曲播放" ends in a separator;
    // `broadcastQueue` sends the list and the caption once the row is gone.
    void startQueued(quint64 rowId, proto::TrailingSeparator trailing, bool broadcastQueue);
    void startRadio();
    // Forget anything in flight (the service stopped) and end its web work.
    void reset();
    bool inFlight() const { return m_inFlight; }

    // After a restart: the queue row `entryId`, or the radio song `songId`,
    // begins `seconds` into the song when it next starts, and stays paused
    // if it was paused.
    void resumeRow(quint64 entryId, double seconds, bool paused = false);
    void resumeRadio(const std::string& songId, double seconds, bool paused = false);
    // How long the radio waits before asking again for an empty playlist.
    void setEmptyPlaylistRetryMs(int ms) { m_emptyRetryMs = ms; }

    // The song the last start began: a queue row, or a radio song as a row
    // of requester "系统随机", title, artist, radio song id, picture address.
    struct CurrentSong {
        bool radio = false;
        QueueEntry entry;
    };
    const std::optional<CurrentSong>& currentSong() const { return m_current; }
    ChannelHandle channel() const { return m_channel; }
    const std::string& lyrics() const { return m_lyrics; }
    bool paused() const { return m_paused; }
    void pause();
    void resume();
    // The song stops for good (a skip): the next start follows.
    void stop();

signals:
    void songStarted();
    void pausedChanged(bool paused);
    void nowPlayingChanged();
    void statusChanged(const QString& text);
    void logAppended(const QString& text);
    // "即将播放的歌曲来自 …": spoken while the voice switch is on.
    void announce(const QString& text);
    // A queued song could not be had twice running and left the queue:
    // `text` is for its requester.
    void requestUnplayable(const QueueEntry& entry, const QString& text);

private:
    struct Start {
        bool radio = false;
        quint64 rowId = 0; // a queued start: the row; 0 for whatever is row 0 then
        proto::TrailingSeparator trailing = proto::TrailingSeparator::No;
        bool broadcastQueue = false;
    };
    // The one place that decides: begin now, or wait for the start in flight.
    void request(Start start);
    void begin(const Start& start);
    void beginQueued(const Start& start);
    void beginRadio();
    void finishQueued(const QueueEntry& entry, const Start& start, const QueuedSongWork& w);
    void addressMissing(const QueueEntry& entry);
    void finishRadio(const std::string& songId, bool resumed, double startAt, bool stayPaused, const RadioSongWork& w);
    void startFinished(bool started);
    void setPaused(bool paused);

    AudioPlayer& m_player;
    QueueModel& m_queue;
    Radio& m_radio;
    RoomBroadcaster& m_room;
    const RoomSettings& m_settings;
    NowPlaying& m_now;
    std::unique_ptr<SongSource> m_source;
    int m_emptyRetryMs = 30000;
    qint64 m_lastEmptyRetry = -1;
    bool m_emptyLogged = false;

    ChannelHandle m_channel = 0; // the channel of the song now loaded
    std::string m_lyrics;
    bool m_paused = false;
    std::optional<CurrentSong> m_current;
    bool m_inFlight = false;
    bool m_inFlightRadio = false; // what the start in flight plays
    std::optional<Start> m_pending;
    // Rows whose stream address could not be had once: the next try is the last.
    std::set<quint64> m_failedOnce;
    int m_generation = 0;
    // Raised when the service stops: the web work in flight gives up at once.
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    quint64 m_resumeRow = 0;
    std::string m_resumeRadio;
    double m_resumeSeconds = 0;
    bool m_resumePaused = false;
    // Song starts run here, not in the shared pool: a catalogue that hangs
    // must not hold up the rest of the program's background work. Last, so
    // it is drained before the state its work finishes on goes.
    QThreadPool m_pool;
};

} // namespace lirune::server
