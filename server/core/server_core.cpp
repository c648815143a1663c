/*
 * Builds the server from its parts, connects their signals and drives the service through start,
 * stop and exit. The constructor creates each part after those it takes references to, and wire
 * then routes the dispatcher's, starter's, settings' and keeper's signals to the scheduler, the
 * voice, the room and the core's own log, status and now-playing state. Channel events reach the
 * dispatcher only through a queued call tagged with a generation number, which StopServer and
 * ExitServer bump so that late events from an earlier listen are dropped. initialize is the
 * start-up order: log the version, install the speech engine, load settings, start listening,
 * restore the saved room.
 */
#include "server/core/server_core.h"

#include <QDateTime>
#include <QDir>

#include "protocol/commands.h"
#include "protocol/outgoing.h"
#include "server/core/config/channel_limits.h"
#include "server/core/config/config_paths.h"
#include "server/core/operator_actions.h"
#include "server/core/playback/scheduler.h"
#include "server/core/playback/song_starter.h"
#include "server/core/radio/radio.h"
#include "server/core/room/catalogue_duration.h"
#include "server/core/room/dispatcher.h"
#include "server/core/room/queue_rules.h"
#include "server/core/room/next_up_notice.h"
#include "server/core/room/queue_times.h"
#include "server/core/room/requester_notice.h"
#include "server/core/room/room_keeper.h"
#include "server/core/server_settings.h"
#include "server/core/speech/voice_broadcast.h"

namespace lirune::server {

ServerCore::ServerCore(const Options& options, QObject* parent)
    : QObject(parent), m_options(options), m_channel(options.channel)
{
    // Started here so that, with no injected clock, nowMs counts from the core's construction.
    m_clock.start();
    m_room.kickGraceMs = options.kickGraceMs;
    m_room.kickCooldownMs = options.kickCooldownMs;
    m_room.clientSpeechIntervalMs = options.clientSpeechIntervalMs;
    m_room.clientSpeechMaxChars = options.clientSpeechMaxChars;
    // The room's message size cap comes from the same channel options the decoder is given.
    m_room.maxMessageBytes = maxMessageBytes(options.channel);
    m_dispatcher =
        std::make_unique<RoomDispatcher>(m_heldLink, m_users, m_queue, m_room, m_now, [this] { return nowMs(); });
    // The wall clock falls back to the system clock when the options leave it empty; the duration
    // lookup copies the catalogue base into its lambda, so it does not refer back to the core.
    m_rules = std::make_unique<QueueRules>(
        m_room, m_queue, m_recent,
        options.wallClock ? options.wallClock : [] { return QDateTime::currentMSecsSinceEpoch(); },
        [base = options.musicApiBase](const QString& id) { return catalogueDurationMs(base, id); });
    // The rules are made after the dispatcher, so the dispatcher only gets them here.
    m_dispatcher->setQueueRules(m_rules.get());
    // Read once; ipCaption shows this value for the whole run.
    m_localIp = localIpv4Address();
    m_player.setOutputOptions(options.audio);
    m_player.setLoudness(options.loudness);
    m_radio = std::make_unique<Radio>();
    m_radio->setApiBase(options.radioApiBase);
    m_voice = std::make_unique<VoiceBroadcast>();
    m_voice->setOutputOptions(options.audio.beside("speech"));
    // Made after the radio and the dispatcher, which it takes by reference; the song fetch
    // time-out is handed over as a chrono duration.
    m_starter = std::make_unique<SongStarter>(
        m_player, m_queue, *m_radio, *m_dispatcher, m_room, m_now,
        std::make_unique<WebSongSource>(options.musicApiBase, options.radioApiBase,
                                        std::chrono::milliseconds(options.songFetchTimeoutMs)));
    m_scheduler = std::make_unique<Scheduler>(m_player, m_queue, *m_dispatcher, m_room, *m_starter, m_now);
    m_settings =
        std::make_unique<ServerSettings>(m_room, *m_dispatcher, sysIniPath(options.configDir), options.saveIntervalMs);
    m_roomKeeper =
        std::make_unique<RoomKeeper>(roomFilePath(), m_queue, *m_starter, *m_radio, m_player, m_room, &m_heldLink);
    m_roomKeeper->setQueueRules(m_rules.get());
    m_actions = std::make_unique<OperatorActions>(
        OperatorActions::Parts{*this, *m_settings, m_users, m_queue, *m_dispatcher, *m_scheduler, *m_radio, *m_voice});
    m_queueTimes = std::make_unique<QueueTimes>(
        m_queue, *m_starter, m_player,
        [base = options.musicApiBase](const std::string& id) { return QueueTimes::catalogueLength(base, id); });
    // Both the rules and the queue times must exist before they are joined.
    shareSongLengths(*m_rules, *m_queueTimes);
    // The notice sends through a copy of the dispatcher pointer, not through the core.
    m_nextUp = std::make_unique<NextUpNotice>(
        m_queue, m_users, *m_queueTimes,
        [room = m_dispatcher.get()](ConnectionHandle h, PackedBlock block) { room->sendTo(h, std::move(block)); });
    // Last, since every connection needs all parts to exist.
    wire();
}

void ServerCore::wire()
{
    RoomDispatcher* room = m_dispatcher.get();
    connect(room, &RoomDispatcher::logAppended, this, &ServerCore::appendLog);
    connect(room, &RoomDispatcher::captionsChanged, this, &ServerCore::captionsChanged);
    connect(room, &RoomDispatcher::statusChanged, this, &ServerCore::setStatusText);
    connect(room, &RoomDispatcher::roomBroadcast, this, &ServerCore::roomBroadcast);
    // A request starts at once when nothing plays; a skip the room agreed on.
    connect(room, &RoomDispatcher::requestQueued, m_scheduler.get(), &Scheduler::requestArrived);
    connect(room, &RoomDispatcher::skipRequested, m_scheduler.get(), &Scheduler::SkipSong);
    connect(room, &RoomDispatcher::speechRequested, m_voice.get(),
            [this](const QString& text, const QString& voiceCode) { m_voice->speak(text, voiceCode); });

    SongStarter* starter = m_starter.get();
    // Votes are for the song now playing: a new song starts a new count.
    connect(starter, &SongStarter::songStarted, room, &RoomDispatcher::songStarted);
    connect(starter, &SongStarter::statusChanged, this, &ServerCore::setStatusText);
    connect(starter, &SongStarter::logAppended, this, &ServerCore::appendLog);
    connect(starter, &SongStarter::announce, this, &ServerCore::speak);
    connect(starter, &SongStarter::nowPlayingChanged, this, &ServerCore::nowPlayingChanged);
    // Tells only the requester's connection that the song could not be played; when no connection
    // matches the entry, nobody hears it.
    connect(starter, &SongStarter::requestUnplayable, room, [this](const QueueEntry& entry, const QString& text) {
        if (const std::optional<ConnectionHandle> handle = requesterConnection(m_users, entry))
            m_dispatcher->sendTo(*handle, proto::serverNotice(text.toStdString()));
    });
    connect(m_scheduler.get(), &Scheduler::nowPlayingChanged, this, &ServerCore::nowPlayingChanged);
    // The replay cool-down counts from a request's end: another song
    // started, or it played out.
    connect(starter, &SongStarter::songStarted, this, [this] {
        const auto& current = m_starter->currentSong();
        m_recent.playing(current && !current->radio ? std::optional<QueueEntry>(current->entry) : std::nullopt,
                         m_rules->now());
    });
    connect(&m_player, &AudioPlayer::ended, this, [this](ChannelHandle handle) {
        // Only the end of the starter's current channel counts; an ended channel that is no longer
        // current changes nothing.
        if (handle == m_starter->channel())
            m_recent.playing(std::nullopt, m_rules->now());
    });

    ServerSettings* settings = m_settings.get();
    connect(settings, &ServerSettings::changed, this, &ServerCore::settingsChanged);
    connect(settings, &ServerSettings::logAppended, this, &ServerCore::appendLog);
    connect(settings, &ServerSettings::voteSkipSwitched, room, &RoomDispatcher::resetSkipVote);
    // The song playing takes the switch at once.
    connect(settings, &ServerSettings::loudnessSwitched, this, [this](bool on) {
        LoudnessSettings loudness = m_player.loudness();
        loudness.enabled = on;
        m_player.setLoudness(loudness);
    });
    // While stopped the switch is only stored in the settings; the scheduler is not touched.
    connect(settings, &ServerSettings::randomPlaySet, this, [this](bool on) {
        if (m_running)
            m_scheduler->randomPlayClicked(on);
    });
    connect(m_radio.get(), &Radio::channelSelected, this, &ServerCore::settingsChanged);

    // A seek moves the position; the random switch and the radio channel
    // are settings.
    RoomKeeper* keeper = m_roomKeeper.get();
    connect(m_scheduler.get(), &Scheduler::positionMoved, keeper, &RoomKeeper::changed);
    // Any settings change also marks the saved room as changed.
    connect(this, &ServerCore::settingsChanged, keeper, &RoomKeeper::changed);
    connect(keeper, &RoomKeeper::logAppended, this, &ServerCore::appendLog);
    // A restored room can only switch random play on here, never off.
    connect(keeper, &RoomKeeper::randomPlayRestored, settings, [settings] { settings->setRandomPlay(true); });
    connect(keeper, &RoomKeeper::queueRulesRestored, settings, &ServerSettings::restoreQueueRules);
}

ServerCore::~ServerCore()
{
    // Input stops first so no new events reach the parts being torn down; the explicit resets then
    // destroy the helpers that hold references to the queue, the starter and the player before the
    // starter itself goes.
    m_guestLink.shut();
    m_channel.Stop();
    m_nextUp.reset();
    m_queueTimes.reset();
    m_roomKeeper.reset();
    m_scheduler.reset();
    m_starter.reset();
}

QString ServerCore::roomFilePath() const
{
    // An empty state directory falls back to the configuration directory; room.json is joined onto
    // whichever is used.
    return QDir(m_options.stateDir.isEmpty() ? m_options.configDir : m_options.stateDir)
        .filePath(QStringLiteral("room.json"));
}

void ServerCore::appendLog(const QString& text)
{
    // The window keeps its own bounded copy; this one only feeds late views.
    m_log += text;
    // Past 1,000,000 characters the front is cut down to the last 500,000, so the cut happens once
    // per roughly 500,000 appended characters: at 1,000,010 the first 500,010 go.
    if (m_log.size() > 1'000'000)
        m_log.remove(0, m_log.size() - 500'000);
    emit logAppended(text);
}

void ServerCore::setStatusText(const QString& text)
{
    // There is no status signal of its own: listeners of captionsChanged read statusText.
    m_status = text;
    emit captionsChanged();
}

void ServerCore::speak(const QString& text)
{
    // Song announcements follow the voice switch; a client's own request does not.
    if (m_settings->voiceEnabled())
        m_voice->speak(text, m_settings->VoiceCode());
}

void ServerCore::initialize()
{
    // The version line comes first so it heads the log.
    appendLog(QStringLiteral("==lirune-serverV") + kVersion + QStringLiteral("=="));
    // Installed before anything can speak; the engine's own lines go to the log, each on a new
    // line.
    m_voice->setEngine(makeSpeechEngine(m_options.speech, [this](const std::string& line) {
        appendLog(QStringLiteral("\r\n") + QString::fromStdString(line));
    }));
    m_scheduler->apply(Scheduler::Preset::Watch);
    // Settings load before the start so the listener and the views see the saved values; the emit
    // tells the views and the room keeper.
    m_settings->load(m_options.saved);
    emit settingsChanged();
    StartServer();
    // The room is restored after the listener has started, so a saved queue can go on while
    // running; freshRoom asks for an empty room instead.
    m_roomKeeper->restore(m_options.freshRoom);
    m_dispatcher->updateQueueCaption();
    // Go on at once rather than at the next watch tick.
    if (m_running && !m_queue.isEmpty())
        m_scheduler->RequestTick();
}

bool ServerCore::StartServer()
{
    appendLog(QStringLiteral("\r\n\r\n服务端启动中...."));
    // Each listen gets a new number, captured by its callback.
    const int generation = ++m_generation;
    const bool ok = m_channel.Listen(m_options.port, [this, generation](const ChannelEvent& ev) {
        // Channel threads only post; every handler runs on this object's thread.
        QMetaObject::invokeMethod(
            this,
            [this, generation, ev] {
                // Both checks run when the posted call arrives, so an event posted before a stop
                // or a new listen is dropped even though it was already queued; the event itself
                // is copied into the posted call.
                if (generation == m_generation && m_running)
                    m_dispatcher->HandleChannelEvent(ev);
            },
            Qt::QueuedConnection);
    });
    // On failure nothing else is set up, neither the guest link nor the audio; the port hint is
    // logged only when headless.
    if (!ok) {
        appendLog(QStringLiteral("\r\n服务端启动失败！！！\r\n"));
        if (m_options.headless)
            appendLog(QStringLiteral(
                          "端口 %1 无法监听（已被占用，或 1024 以下的端口需要权限）；可用 --port 指定其他端口。\r\n")
                          .arg(m_options.port));
        m_running = false;
        emit runningChanged(false);
        return false;
    }
    m_running = true;
    // Web guests reach the room as connections do: on this thread, one event at a time.
    m_guestLink.open([this](const ChannelEvent& ev) { m_dispatcher->HandleChannelEvent(ev); });
    m_scheduler->apply(Scheduler::Preset::Watch);
    appendLog(QStringLiteral("\r\n服务端启动成功\r\n"));
    emit runningChanged(true);
    appendLog(QStringLiteral("\r\n音乐系统开启中....\r\n"));
    // Short-circuit: when the player's device fails, the voice output is not opened.
    if (!m_player.InitDevice() || !m_voice->open())
        appendLog(QStringLiteral("音频输出无法打开，歌曲与语音将无法播放\r\n"));
    appendLog(QStringLiteral("音乐系统初始化成功\r\n"));
    // Each start begins with normal request state for newcomers, the first voice and a reset
    // radio; settingsChanged then tells the views.
    m_room.newcomerState = RequestState::Normal;
    m_settings->setVoiceIndex(0);
    m_radio->reset();
    emit settingsChanged();
    return true;
}

void ServerCore::StopServer()
{
    appendLog(QStringLiteral("\r\n\r\n服务端停止中...."));
    // Bumped first so queued channel events and pending kick timers from this run do nothing.
    ++m_generation;
    // The dispatcher learns that all connections are gone before the channel stops.
    m_dispatcher->connectionsClosed();
    m_channel.Stop();
    m_guestLink.shut();
    m_running = false;
    appendLog(QStringLiteral("\r\n服务端已停止\r\n"));
    appendLog(QStringLiteral("\r\n关闭音乐系统中....\r\n"));
    // The audio goes after the channel, and the scheduler takes its stopped preset before the
    // now-playing display is cleared.
    m_player.StopChannel(m_starter->channel());
    m_player.FreeDevice();
    m_voice->close();
    m_starter->reset();
    m_radio->abort();
    m_scheduler->apply(Scheduler::Preset::Stopped);
    resetNowPlaying();
    appendLog(QStringLiteral("音乐系统已关闭\r\n"));
    emit runningChanged(false);
}

void ServerCore::ExitServer()
{
    // The position of the song now playing is kept for the next start.
    m_roomKeeper->saveNow();
    // Pending throttled writes run first, then the settings are written once more, all before any
    // part is torn down.
    m_settings->flushWrites();
    m_settings->write();
    m_player.FreeDevice();
    m_voice->close();
    // Web work in flight gives up now instead of at its time-out.
    m_starter->reset();
    m_radio->abort();
    // The same teardown as StopServer, but the now-playing state is not reset and runningChanged
    // is not emitted; it ends with exitRequested instead.
    ++m_generation;
    m_dispatcher->connectionsClosed();
    m_channel.Stop();
    m_guestLink.shut();
    m_running = false;
    m_scheduler->apply(Scheduler::Preset::Stopped);
    emit exitRequested();
}

void ServerCore::resetNowPlaying()
{
    // The placeholders shown when nothing plays: no room lyric or cover, zero time and slider.
    m_now.title = QString::fromUtf8(cmd::utf8::kNoSongPlaying);
    m_now.lyricLine = QStringLiteral("当前暂无歌词");
    m_now.roomLyricLine.clear();
    m_now.timeText = QStringLiteral("00:00/00:00");
    m_now.sliderPos = 0;
    m_now.cover.clear();
    emit nowPlayingChanged();
}

} // namespace lirune::server
