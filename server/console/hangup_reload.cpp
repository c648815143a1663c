/*
 * Reloads the operator settings from sys.ini when SIGHUP arrives. The UnixSignal's raised signal
 * calls reload on this object's thread. reload logs the path, loads the file with its messages
 * going to the log, and applies the values through ServerSettings setters. A missing file changes
 * nothing, yet alsoOnReload runs either way.
 */
#include "server/console/hangup_reload.h"

#include <csignal>

#include "common/unix_signal.h"
#include "server/core/config/sys_ini.h"
#include "server/core/server_core.h"
#include "server/core/server_settings.h"

namespace lirune::server {

HangupReload::HangupReload(ServerCore& core, std::function<void()> alsoOnReload, QObject* parent)
    : QObject(parent), m_core(core), m_alsoOnReload(std::move(alsoOnReload)), m_signal(new UnixSignal({SIGHUP}, this))
{
    connect(m_signal, &UnixSignal::raised, this, &HangupReload::reload);
}

void HangupReload::reload()
{
    ServerSettings* settings = m_core.settings();
    const QString path = settings->sysIniPath();
    m_core.appendLog(QStringLiteral("\r\n收到 SIGHUP：重新读取 %1").arg(path));
    // Each line the loader reports is appended to the server log as it comes.
    const SysIni ini = SysIni::load(path, [this](const std::string& line) {
        m_core.appendLog(QStringLiteral("\r\n") + QString::fromStdString(line));
    });
    if (!ini.exists) {
        m_core.appendLog(QStringLiteral("\r\n%1 不存在，设置不变").arg(path));
    } else {
        // Each setter tells the room only what changed; the skip switch's
        // setter tells it on every call, so it is asked only for a change.
        settings->setIntervalText(ini.interval);
        settings->setGroupName(ini.groupName);
        if (ini.allowSkip != settings->allowSkip())
            settings->setAllowSkip(ini.allowSkip);
        settings->setVoiceEnabled(ini.voiceOn);
        settings->setFairQueue(ini.fairQueue);
        settings->setVoteSkip(ini.voteSkip);
        settings->setNoDuplicates(ini.queueRules.noDuplicates);
        settings->setMaxWaitingPerUser(ini.queueRules.maxWaitingPerUser);
        settings->setReplayCooldownMinutes(ini.queueRules.replayCooldownMinutes);
        settings->setMaxSongMinutes(ini.queueRules.maxSongMinutes);
        settings->setLoudness(ini.loudnessOn);
        m_core.appendLog(QStringLiteral("\r\n已重新读取 sys.ini；其余设置（端口、服务地址、限制）在重启后生效"));
    }
    // Runs after the settings, whether or not the file existed; an empty function is skipped.
    if (m_alsoOnReload)
        m_alsoOnReload();
}

} // namespace lirune::server
