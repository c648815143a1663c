#pragma once
// The server's composition root: it makes the parts, wires them to each
// other and runs the service's life (start, stop, exit). The parts own the
// work: the dispatcher the room, the scheduler and the song starter the
// playback, the settings the operator's values, the operator actions what
// the window, the console and the web do. All of it lives on the thread
// that created the core.
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/default_ports.h"
#include "common/service_settings.h"
#include "common/update/update_description.h"
#include "protocol/server_channel.h"
#include "server/core/audio/audio_player.h"
#include "server/core/config/sys_ini.h"
#include "server/core/playback/now_playing.h"
#include "server/core/room/channel_room_link.h"
#include "server/core/room/queue_model.h"
#include "server/core/room/recent_songs.h"
#include "server/core/room/room_settings.h"
#include "server/core/room/user_list_model.h"
#include "server/core/service_control.h"
#include "server/core/speech/speech_settings.h"

// Web guests' places in the room, beside the channel's connections.
#include "server/core/room/composite_room_link.h"
#include "server/core/room/holding_room_link.h"

namespace lirune::server {

class OperatorActions;
class Radio;
class QueueRules;
class RoomDispatcher;
class RoomKeeper;
class Scheduler;
class ServerSettings;
class SongStarter;
class VoiceBroadcast;

class ServerCore : public QObject, public ServiceControl {
    Q_OBJECT
public:
    // The version both programs report and the update check compares.
    static inline const QString kVersion = QString::fromLatin1(update::ProductVersion);

    struct Options {
        QString configDir; // where sys.ini lives (resolved by the caller)
        QString stateDir;  // where room.json lives; empty: configDir
        quint16 port = ports::kRoom;
        bool headless = false;
        ChannelOptions channel;
        int kickGraceMs = 3000; // a kicked client still here after this is disconnected
        qint64 kickCooldownMs = 60000; // a kicked address and name cannot rejoin so long
        AudioOutputOptions audio;
        LoudnessSettings loudness;
        std::string musicApiBase = defaultCatalogueBase();
        std::string radioApiBase = defaultCatalogueBase();
        SpeechSettings speech;
        // sys.ini's interval, group name, voice and switches as read at
        // start-up; unset when there is no file (the defaults stand).
        std::optional<SysIniValues> saved;
        // Client speech: one request per connection this often, and so long at most.
        int clientSpeechIntervalMs = 60000;
        int clientSpeechMaxChars = 200;
        // Start with an empty room instead of the one saved in room.json.
        bool freshRoom = false;
        // sys.ini is written at most this often.
        int saveIntervalMs = 1000;
        // The web work of one song start (address, lyrics, cover) ends by then.
        int songFetchTimeoutMs = 20000;
        // Monotonic milliseconds for the request and speech limits (tests
        // inject their own); empty: the process's steady clock.
        std::function<qint64()> clock;
        // Wall-clock milliseconds since the epoch for the replay cool-down,
        // which outlives a restart; empty: the system's clock.
        std::function<qint64()> wallClock;
    };

    explicit ServerCore(const Options& options, QObject* parent = nullptr);
    ~ServerCore() override;

    // Where web guests join the room: members without a socket of their own.
    GuestRoomLink* guestLink() { return &m_guestLink; }

    // The window-creation sequence: version line, settings, start.
    void initialize();
    bool StartServer() override;
    void StopServer() override;
    void ExitServer() override;
    bool isRunning() const { return m_running; }
    quint16 boundPort() const { return m_channel.localPort(); }

    // The parts.
    OperatorActions* actions() { return m_actions.get(); }
    ServerSettings* settings() { return m_settings.get(); }
    RoomDispatcher* dispatcher() { return m_dispatcher.get(); }
    UserListModel* users() { return &m_users; }
    QueueModel* queue() { return &m_queue; }
    Scheduler* scheduler() { return m_scheduler.get(); }
    SongStarter* starter() { return m_starter.get(); }
    AudioPlayer* player() { return &m_player; }
    Radio* radio() { return m_radio.get(); }
    VoiceBroadcast* voice() { return m_voice.get(); }
    RoomKeeper* roomKeeper() { return m_roomKeeper.get(); }
    const NowPlaying& nowPlaying() const { return m_now; }

    // What the window and the console show: the log so far, the status
    // line, this machine's address.
    QString logText() const { return m_log; }
    void appendLog(const QString& text);
    QString statusText() const { return m_status; }
    QString ipCaption() const { return QStringLiteral("当前局域网IP：") + m_localIp; }
    QString roomFilePath() const;

signals:
    void logAppended(const QString& text);
    void runningChanged(bool running);
    void settingsChanged();
    void captionsChanged();
    void nowPlayingChanged();
    void exitRequested();
    // Every message the room sends to all its members (command and payload as
    // on the wire), also when nobody is online: the room display's feed.
    void roomBroadcast(const QByteArray& command, const QByteArray& payload);

private:
    qint64 nowMs() const { return m_options.clock ? m_options.clock() : m_clock.elapsed(); }
    void wire();
    void setStatusText(const QString& text);
    void speak(const QString& text);
    void resetNowPlaying();

    Options m_options;
    ServerChannel m_channel;
    ChannelRoomLink m_channelLink{m_channel};
    GuestRoomLink m_guestLink;
    CompositeRoomLink m_link{m_channelLink, m_guestLink};
    // What the room sends waits here while a queue change is written.
    HoldingRoomLink m_heldLink{m_link};
    AudioPlayer m_player;
    UserListModel m_users;
    QueueModel m_queue;
    QElapsedTimer m_clock;
    RoomSettings m_room;
    NowPlaying m_now;
    int m_generation = 0; // events of an earlier Listen are dropped
    bool m_running = false;

    RecentSongs m_recent;
    std::unique_ptr<QueueRules> m_rules;
    std::unique_ptr<RoomDispatcher> m_dispatcher;
    std::unique_ptr<Radio> m_radio;
    std::unique_ptr<VoiceBroadcast> m_voice;
    std::unique_ptr<SongStarter> m_starter;
    std::unique_ptr<Scheduler> m_scheduler;
    std::unique_ptr<ServerSettings> m_settings;
    std::unique_ptr<RoomKeeper> m_roomKeeper;
    std::unique_ptr<OperatorActions> m_actions;

    QString m_log;
    QString m_localIp;
    QString m_status;
};

} // namespace lirune::server
