#pragma once
// The server's core: the channel, the online-user list, the queue, the
// settings and the timers, all owned by the thread that created it. The
// window and the headless console drive it through the same calls.
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/default_ports.h"
#include "common/service_settings.h"
#include "common/update/update_description.h"
#include "protocol/server_channel.h"
#include "server/core/audio/audio_player.h"
#include "server/core/config/sys_ini.h"
#include "server/core/playback/now_playing.h"
#include "server/core/room/channel_room_link.h"
#include "server/core/room/dispatcher.h"
#include "server/core/room/queue_model.h"
#include "server/core/room/room_settings.h"
#include "server/core/room/user_list_model.h"
#include "server/core/speech/speech_settings.h"

namespace lirune::server {

class Radio;
class RoomKeeper;
class Scheduler;
class WriteThrottle;
class VoiceBroadcast;

class ServerCore : public QObject {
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
        // room.json and sys.ini are written at most this often.
        int saveIntervalMs = 1000;
        // Monotonic milliseconds for the request and speech limits (tests
        // inject their own); empty: the process's steady clock.
        std::function<qint64()> clock;
    };

    explicit ServerCore(const Options& options, QObject* parent = nullptr);
    ~ServerCore() override;

    // The window-creation sequence: version line, settings, start.
    void initialize();
    bool StartServer();
    void StopServer();
    // Writes sys.ini, stops everything and asks the program to end.
    void ExitServer();

    bool isRunning() const { return m_running; }
    quint16 boundPort() const { return m_channel.localPort(); }
    QString sysIniPath() const;

    // Settings, as the window's controls change them. Each runs its change
    // handler (broadcasts) when the value differs.
    QString intervalText() const { return m_room.interval; }
    void setIntervalText(const QString& text);
    QString groupName() const { return m_room.groupName; }
    void setGroupName(const QString& name);
    bool allowSkip() const { return m_room.allowSkip; }
    void setAllowSkip(bool on);
    bool randomPlay() const { return m_randomPlay; }
    void setRandomPlay(bool on);
    bool voiceEnabled() const { return m_voiceEnabled; }
    void setVoiceEnabled(bool on);
    int voiceIndex() const { return m_voiceIndex; }
    void setVoiceIndex(int index);
    // Requesters take turns in the queue ("公平排队").
    bool fairQueue() const { return m_room.fairQueue; }
    void setFairQueue(bool on);
    // A client's skip is a vote; half the room skips ("投票切歌").
    bool voteSkip() const { return m_room.voteSkip; }
    void setVoteSkip(bool on);
    bool writeSettings();
    QString roomFilePath() const;

    // Texts the window shows.
    QString logText() const { return m_log; }
    QString settingsCaption() const { return QStringLiteral("lirune-serverV") + kVersion; }
    QString ipCaption() const { return QStringLiteral("当前局域网IP：") + m_localIp; }
    QString usersCaption() const { return m_dispatcher->usersCaption(); }
    QString queueCaption() const { return m_dispatcher->queueCaption(); }
    QString statusText() const { return m_status; }
    const NowPlaying& nowPlaying() const { return m_now; }

    UserListModel* users() { return &m_users; }
    QueueModel* queue() { return &m_queue; }
    AudioPlayer* player() { return &m_player; }
    Scheduler* scheduler() { return m_scheduler.get(); }
    Radio* radio() { return m_radio.get(); }
    VoiceBroadcast* voice() { return m_voice.get(); }
    // The speech window's send button: speaks with the current voice while
    // the voice switch is on; false when it is off.
    bool speakOperatorText(const QString& text);
    // The channel list's item chosen (headings select nothing).
    void selectRadioChannel(int position);
    // "0", "1", "3" or "4", from the voice list's item.
    QString VoiceCode() const;
    void updateNowPlaying(const std::function<void(NowPlaying&)>& change);
    void refreshQueueCaption() { m_dispatcher->updateQueueCaption(); }

    // Operator commands on a row of the online-user list.
    void kickUser(int row) { m_dispatcher->kickUser(row); }
    void banUser(int row) { m_dispatcher->banUser(row); }
    void unbanUser(int row) { m_dispatcher->unbanUser(row); }

    // The queue.
    void AddToQueue(ConnectionHandle key, const QStringList& fields) { m_dispatcher->AddToQueue(key, fields); }
    // The song names a user has waiting, in queue order.
    QStringList waitingRequests(const OnlineUser& user) const { return m_dispatcher->waitingRequests(user); }
    void BroadcastQueue() { m_dispatcher->BroadcastQueue(); }
    void BroadcastUserList() { m_dispatcher->BroadcastUserList(); }

    // Sending: texts are UTF-8 here and GBK on the wire.
    void sendToAll(std::string_view command, const QString& payload) { m_dispatcher->sendToAll(command, payload); }
    void sendToAllRaw(std::string_view command, std::string_view payloadBytes)
    {
        m_dispatcher->sendToAllRaw(command, payloadBytes);
    }
    void sendTo(ConnectionHandle handle, std::string_view command, std::string_view payloadBytes)
    {
        m_dispatcher->sendTo(handle, command, payloadBytes);
    }
    RoomDispatcher* dispatcher() { return m_dispatcher.get(); }

    // The four values whose changes are broadcast.
    void setProgressValue(const QString& value) { m_dispatcher->setProgressValue(value); }
    void setTimeValue(const QString& value) { m_dispatcher->setTimeValue(value); }
    void setSongNotice(const QString& value) { m_dispatcher->setSongNotice(value); }
    void setWhoLeft(const QString& nickname) { m_dispatcher->setWhoLeft(nickname); } // "谁离开了"

    void appendLog(const QString& text);
    void setStatusText(const QString& text);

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
    void settingsEdited();

    Options m_options;
    ServerChannel m_channel;
    ChannelRoomLink m_link{m_channel};
    AudioPlayer m_player;
    std::unique_ptr<Radio> m_radio;
    std::unique_ptr<VoiceBroadcast> m_voice;
    std::unique_ptr<Scheduler> m_scheduler;
    int m_generation = 0; // events of an earlier Listen are dropped
    bool m_running = false;

    UserListModel m_users;
    QueueModel m_queue;
    QElapsedTimer m_clock;
    RoomSettings m_room;
    NowPlaying m_now;
    std::unique_ptr<RoomDispatcher> m_dispatcher;

    bool m_randomPlay = false;
    bool m_voiceEnabled = true;
    int m_voiceIndex = 0;
    std::unique_ptr<WriteThrottle> m_settingsWriter;
    std::unique_ptr<RoomKeeper> m_roomKeeper;

    QString m_log;
    QString m_localIp;
    QString m_status;
};

} // namespace lirune::server
