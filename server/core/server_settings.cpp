#include "server/core/server_settings.h"

#include <algorithm>

#include "common/tables/voice_table.h"
#include "protocol/outgoing.h"
#include "server/core/config/sys_ini.h"
#include "server/core/room/write_throttle.h"

namespace lirune::server {

ServerSettings::ServerSettings(RoomSettings& room, RoomBroadcaster& broadcaster, QString sysIniPath, int saveIntervalMs,
                               QObject* parent)
    : QObject(parent), m_room(room), m_broadcaster(broadcaster), m_path(std::move(sysIniPath)),
      m_writer(std::make_unique<WriteThrottle>([this] { write(); }, saveIntervalMs))
{
}

ServerSettings::~ServerSettings() = default;

bool ServerSettings::load(const std::optional<SysIniValues>& saved)
{
    m_voiceIndex = 0;
    m_room.newcomerState = RequestState::Normal;
    m_fromFile = saved.has_value();
    if (!saved)
        return false;
    m_room.interval = saved->interval;
    m_room.groupName = saved->groupName;
    emit logAppended(QStringLiteral("\r\n读取配置文件完成\r\n"));
    m_voiceEnabled = saved->voiceOn;
    // Nobody is online yet: the switches need no broadcast.
    m_room.allowSkip = saved->allowSkip;
    m_room.fairQueue = saved->fairQueue;
    m_room.voteSkip = saved->voteSkip;
    m_room.queueRules = saved->queueRules;
    m_loudness = saved->loudnessOn;
    emit loudnessSwitched(m_loudness);
    return true;
}

bool ServerSettings::write()
{
    SysIni::Values v;
    v.interval = m_room.interval;
    v.groupName = m_room.groupName;
    v.voiceOn = m_voiceEnabled;
    v.allowSkip = m_room.allowSkip;
    v.fairQueue = m_room.fairQueue;
    v.voteSkip = m_room.voteSkip;
    v.queueRules = m_room.queueRules;
    v.loudnessOn = m_loudness;
    const bool ok = SysIni::save(m_path, v);
    if (!ok)
        emit logAppended(QStringLiteral("\r\n无法写入 %1").arg(m_path));
    return ok;
}

void ServerSettings::flushWrites()
{
    m_writer->flush();
}

void ServerSettings::edited()
{
    // Written as they change, not only at exit: a crash keeps them.
    m_writer->request();
    emit changed();
}

void ServerSettings::setIntervalText(const QString& text)
{
    if (text == m_room.interval)
        return;
    m_room.interval = text;
    m_broadcaster.broadcast(proto::requestInterval(text.toStdString()));
    edited();
}

void ServerSettings::setGroupName(const QString& name)
{
    if (name == m_room.groupName)
        return;
    m_room.groupName = name;
    m_broadcaster.broadcast(proto::groupNameAndCount(name.toStdString(), m_broadcaster.memberCount()));
    edited();
}

void ServerSettings::setAllowSkip(bool on)
{
    // A click always tells the clients, even when the state is unchanged.
    m_room.allowSkip = on;
    m_broadcaster.broadcast(on ? proto::skipAllowed() : proto::skipForbidden());
    edited();
}

void ServerSettings::setRandomPlay(bool on)
{
    m_room.randomPlay = on;
    emit changed();
    emit randomPlaySet(on);
}

void ServerSettings::setVoiceEnabled(bool on)
{
    if (on == m_voiceEnabled)
        return;
    m_voiceEnabled = on;
    edited();
}

void ServerSettings::setFairQueue(bool on)
{
    if (on == m_room.fairQueue)
        return;
    // Rows already waiting keep their order; new requests take turns.
    m_room.fairQueue = on;
    emit logAppended(on ? QStringLiteral("\r\n公平排队已开启") : QStringLiteral("\r\n公平排队已关闭"));
    edited();
}

void ServerSettings::setVoteSkip(bool on)
{
    if (on == m_room.voteSkip)
        return;
    m_room.voteSkip = on;
    emit voteSkipSwitched();
    emit logAppended(on ? QStringLiteral("\r\n投票切歌已开启") : QStringLiteral("\r\n投票切歌已关闭"));
    edited();
}

void ServerSettings::setNoDuplicates(bool on)
{
    if (on == m_room.queueRules.noDuplicates)
        return;
    m_room.queueRules.noDuplicates = on;
    emit logAppended(on ? QStringLiteral("\r\n不重复点歌已开启") : QStringLiteral("\r\n不重复点歌已关闭"));
    edited();
}

void ServerSettings::setRuleNumber(int QueueRuleSettings::*field, int value, const QString& name)
{
    value = std::max(0, value);
    if (value == m_room.queueRules.*field)
        return;
    m_room.queueRules.*field = value;
    emit logAppended(QStringLiteral("\r\n") + name);
    edited();
}

void ServerSettings::setMaxWaitingPerUser(int songs)
{
    setRuleNumber(&QueueRuleSettings::maxWaitingPerUser, songs,
                  songs > 0 ? QStringLiteral("每人最多 %1 首歌等待").arg(songs) : QStringLiteral("每人等待上限已关闭"));
}

void ServerSettings::setReplayCooldownMinutes(int minutes)
{
    setRuleNumber(&QueueRuleSettings::replayCooldownMinutes, minutes,
                  minutes > 0 ? QStringLiteral("重播冷却：%1 分钟").arg(minutes) : QStringLiteral("重播冷却已关闭"));
}

void ServerSettings::setMaxSongMinutes(int minutes)
{
    setRuleNumber(&QueueRuleSettings::maxSongMinutes, minutes,
                  minutes > 0 ? QStringLiteral("时长限制：%1 分钟").arg(minutes) : QStringLiteral("时长限制已关闭"));
}

void ServerSettings::restoreQueueRules(const QueueRuleSettings& rules)
{
    if (m_fromFile || rules == m_room.queueRules)
        return;
    m_room.queueRules = rules;
    emit logAppended(QStringLiteral("\r\n点歌规则取自 room.json（没有 sys.ini）"));
    edited();
}

void ServerSettings::setLoudness(bool on)
{
    if (on == m_loudness)
        return;
    m_loudness = on;
    emit loudnessSwitched(on);
    emit logAppended(on ? QStringLiteral("\r\n响度均衡已开启") : QStringLiteral("\r\n响度均衡已关闭"));
    edited();
}

void ServerSettings::setVoiceIndex(int index)
{
    if (index == m_voiceIndex)
        return;
    m_voiceIndex = index;
    emit changed();
}

QString ServerSettings::VoiceCode() const
{
    const Voice* voice = serverVoiceAt(m_voiceIndex);
    return QString::fromUtf8((voice ? *voice : kServerVoices.front()).code);
}

} // namespace lirune::server
