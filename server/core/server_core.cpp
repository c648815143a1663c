#include "server/core/server_core.h"

#include <QDir>

#include "common/tables/voice_table.h"
#include "protocol/commands.h"
#include "protocol/gbk.h"
#include "protocol/message.h"
#include "server/core/config/channel_limits.h"
#include "server/core/config/config_paths.h"
#include "server/core/config/sys_ini.h"
#include "server/core/playback/scheduler.h"
#include "server/core/radio/radio.h"
#include "server/core/room/room_keeper.h"
#include "server/core/room/write_throttle.h"
#include "server/core/speech/voice_broadcast.h"

namespace lirune::server {

ServerCore::ServerCore(const Options& options, QObject* parent)
    : QObject(parent), m_options(options), m_channel(options.channel)
{
    m_clock.start();
    m_room.kickGraceMs = options.kickGraceMs;
    m_room.clientSpeechIntervalMs = options.clientSpeechIntervalMs;
    m_room.clientSpeechMaxChars = options.clientSpeechMaxChars;
    m_room.maxMessageBytes = maxMessageBytes(options.channel);
    m_dispatcher =
        std::make_unique<RoomDispatcher>(m_link, m_users, m_queue, m_room, m_now, [this] { return nowMs(); });
    connect(m_dispatcher.get(), &RoomDispatcher::logAppended, this, &ServerCore::appendLog);
    connect(m_dispatcher.get(), &RoomDispatcher::captionsChanged, this, &ServerCore::captionsChanged);
    connect(m_dispatcher.get(), &RoomDispatcher::statusChanged, this, &ServerCore::setStatusText);
    connect(m_dispatcher.get(), &RoomDispatcher::roomBroadcast, this, &ServerCore::roomBroadcast);
    m_localIp = localIpv4Address();
    m_player.setOutputOptions(options.audio);
    m_player.setLoudness(options.loudness);
    m_radio = std::make_unique<Radio>();
    m_radio->setApiBase(options.radioApiBase);
    m_scheduler = std::make_unique<Scheduler>(this, &m_player);
    m_scheduler->setMusicApiBase(options.musicApiBase);
    m_scheduler->setRadio(m_radio.get());
    m_voice = std::make_unique<VoiceBroadcast>();
    m_voice->setOutputOptions(options.audio.beside("speech"));
    m_scheduler->setSpeechHook(
        [this](Scheduler::SpeechKind, const QString& text) { m_voice->speak(text, VoiceCode()); });
    // Votes are for the song now playing: a new song starts a new count.
    connect(m_scheduler.get(), &Scheduler::songStarted, m_dispatcher.get(), &RoomDispatcher::songStarted);
    connect(m_dispatcher.get(), &RoomDispatcher::requestQueued, m_scheduler.get(), &Scheduler::requestArrived);
    connect(m_dispatcher.get(), &RoomDispatcher::skipRequested, m_scheduler.get(), &Scheduler::SkipSong);
    connect(m_dispatcher.get(), &RoomDispatcher::speechRequested, m_voice.get(),
            [this](const QString& text, const QString& voiceCode) { m_voice->speak(text, voiceCode); });
    m_settingsWriter = std::make_unique<WriteThrottle>([this] { writeSettings(); }, options.saveIntervalMs);
    m_roomKeeper = std::make_unique<RoomKeeper>(this, roomFilePath(), options.saveIntervalMs);
}

ServerCore::~ServerCore()
{
    m_channel.Stop();
    m_roomKeeper.reset();
    m_scheduler.reset();
}

void ServerCore::updateNowPlaying(const std::function<void(NowPlaying&)>& change)
{
    change(m_now);
    emit nowPlayingChanged();
}

QString ServerCore::sysIniPath() const
{
    return server::sysIniPath(m_options.configDir);
}

QString ServerCore::roomFilePath() const
{
    return QDir(m_options.stateDir.isEmpty() ? m_options.configDir : m_options.stateDir)
        .filePath(QStringLiteral("room.json"));
}

void ServerCore::appendLog(const QString& text)
{
    // The window keeps its own bounded copy; this one only feeds late views.
    m_log += text;
    if (m_log.size() > 1'000'000)
        m_log.remove(0, m_log.size() - 500'000);
    emit logAppended(text);
}

void ServerCore::setStatusText(const QString& text)
{
    m_status = text;
    emit captionsChanged();
}

void ServerCore::initialize()
{
    appendLog(QStringLiteral("==lirune-serverV") + kVersion + QStringLiteral("=="));
    m_voice->setEngine(makeSpeechEngine(m_options.speech, [this](const std::string& line) {
        appendLog(QStringLiteral("\r\n") + QString::fromStdString(line));
    }));
    m_scheduler->apply(Scheduler::Preset::Watch);
    m_voiceIndex = 0;
    m_room.newcomerState = QString::fromUtf8(cmd::utf8::kRequestNormal);
    if (const std::optional<SysIni::Values>& ini = m_options.saved) {
        m_room.interval = ini->interval;
        m_room.groupName = ini->groupName;
        appendLog(QStringLiteral("\r\n读取配置文件完成\r\n"));
        m_voiceEnabled = ini->voiceOn;
        // Nobody is online yet: the switches need no broadcast.
        m_room.allowSkip = ini->allowSkip;
        m_room.fairQueue = ini->fairQueue;
        m_room.voteSkip = ini->voteSkip;
    }
    emit settingsChanged();
    StartServer();
    m_roomKeeper->restore(m_options.freshRoom);
}

bool ServerCore::StartServer()
{
    appendLog(QStringLiteral("\r\n\r\n服务端启动中...."));
    const int generation = ++m_generation;
    const bool ok = m_channel.Listen(m_options.port, [this, generation](const ChannelEvent& ev) {
        // Channel threads only post; every handler runs on this object's thread.
        QMetaObject::invokeMethod(
            this,
            [this, generation, ev] {
                if (generation == m_generation && m_running)
                    m_dispatcher->HandleChannelEvent(ev);
            },
            Qt::QueuedConnection);
    });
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
    m_scheduler->apply(Scheduler::Preset::Watch);
    appendLog(QStringLiteral("\r\n服务端启动成功\r\n"));
    emit runningChanged(true);
    appendLog(QStringLiteral("\r\n音乐系统开启中....\r\n"));
    if (!m_player.InitDevice() || !m_voice->open())
        appendLog(QStringLiteral("音频输出无法打开，歌曲与语音将无法播放\r\n"));
    appendLog(QStringLiteral("音乐系统初始化成功\r\n"));
    m_room.newcomerState = QString::fromUtf8(cmd::utf8::kRequestNormal);
    m_voiceIndex = 0;
    m_radio->reset();
    emit settingsChanged();
    return true;
}

void ServerCore::StopServer()
{
    appendLog(QStringLiteral("\r\n\r\n服务端停止中...."));
    ++m_generation;
    m_dispatcher->connectionsClosed();
    m_channel.Stop();
    m_running = false;
    appendLog(QStringLiteral("\r\n服务端已停止\r\n"));
    appendLog(QStringLiteral("\r\n关闭音乐系统中....\r\n"));
    m_player.StopChannel(m_scheduler->currentChannel());
    m_player.FreeDevice();
    m_voice->close();
    m_scheduler->reset();
    m_radio->abort();
    m_scheduler->apply(Scheduler::Preset::Stopped);
    m_now.title = QString::fromUtf8(cmd::utf8::kNoSongPlaying);
    m_now.lyricLine = QStringLiteral("当前暂无歌词");
    m_now.timeText = QStringLiteral("00:00/00:00");
    m_now.sliderPos = 0;
    m_now.cover.clear();
    emit nowPlayingChanged();
    appendLog(QStringLiteral("音乐系统已关闭\r\n"));
    emit runningChanged(false);
}

void ServerCore::ExitServer()
{
    // The position of the song now playing is kept for the next start.
    m_roomKeeper->saveNow();
    m_settingsWriter->flush();
    writeSettings();
    m_player.FreeDevice();
    m_voice->close();
    // Web work in flight gives up now instead of at its time-out.
    m_scheduler->reset();
    m_radio->abort();
    ++m_generation;
    m_dispatcher->connectionsClosed();
    m_channel.Stop();
    m_running = false;
    m_scheduler->apply(Scheduler::Preset::Stopped);
    emit exitRequested();
}

bool ServerCore::writeSettings()
{
    SysIni::Values v;
    v.interval = m_room.interval;
    v.groupName = m_room.groupName;
    v.voiceOn = m_voiceEnabled;
    v.allowSkip = m_room.allowSkip;
    v.fairQueue = m_room.fairQueue;
    v.voteSkip = m_room.voteSkip;
    const bool ok = SysIni::save(sysIniPath(), v);
    if (!ok)
        appendLog(QStringLiteral("\r\n无法写入 %1").arg(sysIniPath()));
    return ok;
}

void ServerCore::settingsEdited()
{
    // Written as they change, not only at exit: a crash keeps them.
    m_settingsWriter->request();
    emit settingsChanged();
}

void ServerCore::setIntervalText(const QString& text)
{
    if (text == m_room.interval)
        return;
    m_room.interval = text;
    sendToAll(cmd::kRequestInterval, text);
    settingsEdited();
}

void ServerCore::setGroupName(const QString& name)
{
    if (name == m_room.groupName)
        return;
    m_room.groupName = name;
    sendToAllRaw(cmd::kGroupNameAndCount, JoinFields({utf8ToGbk(name.toStdString()), std::to_string(m_users.size())}));
    settingsEdited();
}

void ServerCore::setAllowSkip(bool on)
{
    // A click always tells the clients, even when the state is unchanged.
    m_room.allowSkip = on;
    sendToAllRaw(on ? cmd::kSkipAllowed : cmd::kSkipForbidden, cmd::kEmptyPayload);
    settingsEdited();
}

void ServerCore::setRandomPlay(bool on)
{
    m_randomPlay = on;
    emit settingsChanged();
    if (m_running)
        m_scheduler->randomPlayClicked(on);
}

void ServerCore::setVoiceEnabled(bool on)
{
    if (on == m_voiceEnabled)
        return;
    m_voiceEnabled = on;
    settingsEdited();
}

void ServerCore::setFairQueue(bool on)
{
    if (on == m_room.fairQueue)
        return;
    // Rows already waiting keep their order; new requests take turns.
    m_room.fairQueue = on;
    appendLog(on ? QStringLiteral("\r\n公平排队已开启") : QStringLiteral("\r\n公平排队已关闭"));
    settingsEdited();
}

void ServerCore::setVoteSkip(bool on)
{
    if (on == m_room.voteSkip)
        return;
    m_room.voteSkip = on;
    m_dispatcher->resetSkipVote();
    appendLog(on ? QStringLiteral("\r\n投票切歌已开启") : QStringLiteral("\r\n投票切歌已关闭"));
    settingsEdited();
}

void ServerCore::setVoiceIndex(int index)
{
    if (index == m_voiceIndex)
        return;
    m_voiceIndex = index;
    emit settingsChanged();
}

void ServerCore::selectRadioChannel(int position)
{
    if (m_radio->SelectChannel(position))
        emit settingsChanged();
}

bool ServerCore::speakOperatorText(const QString& text)
{
    if (!m_voiceEnabled)
        return false;
    m_voice->speak(text, VoiceCode());
    return true;
}

QString ServerCore::VoiceCode() const
{
    const Voice* voice = serverVoiceAt(m_voiceIndex);
    return QString::fromUtf8((voice ? *voice : kServerVoices.front()).code);
}

} // namespace lirune::server
