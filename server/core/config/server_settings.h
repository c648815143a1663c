#pragma once
// Everything sys.ini holds, typed. Each field's initial value is its
// setting's default; the table in sys_ini.h names the keys.
#include <QString>
#include <string>

#include "common/default_ports.h"
#include "common/service_settings.h"
#include "protocol/channel_event.h"
#include "server/core/speech/speech_settings.h"

namespace lirune::server {

// What the server writes back whenever one of them changes, and at exit:
// section [Wind] and the room's switches.
struct SavedSettings {
    QString interval = QStringLiteral("1"); // seconds between two requests of a client
    QString groupName = QStringLiteral("我的群名称");
    bool voiceOn = true;
    bool allowSkip = false;
    bool fairQueue = false;
    bool voteSkip = false;
};

struct ServerSettings {
    bool fileExists = false; // "读取配置文件完成"
    SavedSettings saved;
    // Addresses of the web services; the flags and the built-in catalogue
    // take precedence.
    ServiceSettings services;
    SpeechSettings speech;
    ChannelOptions channel;
    std::string audioOutput;   // empty: the system's default; "null": silent
    int webPort = ports::kWeb; // 0: off
};

} // namespace lirune::server
