#pragma once
// The server's settings file sys.ini, declared once: one table of section,
// key, value form, help and reader/writer. Loading, saving, --help and the
// README's list all come from it.
//
// [Wind] holds the interval, the group name and the voice switch; when the
// file exists, a key missing from it reads as the empty text. [Lirune] holds
// the room's switches and what the operator may set by hand; a key missing
// there keeps its default, and an unknown key or an invalid value is
// reported and ignored.
#include <QString>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/default_ports.h"
#include "common/service_settings.h"
#include "protocol/channel_event.h"
#include "server/core/audio/loudness_level.h"
#include "server/core/room/queue_rule_settings.h"
#include "server/core/speech/speech_settings.h"

namespace lirune::server {

// What the server writes back whenever one of them changes, and at exit:
// section [Wind] and the room's switches.
struct SysIniValues {
    QString interval = QStringLiteral("1"); // seconds between two requests of a client
    QString groupName = QStringLiteral("我的群名称");
    bool voiceOn = true;
    bool allowSkip = false;
    bool fairQueue = false;
    bool voteSkip = false;
    bool loudnessOn = true; // songs levelled toward the loudness target
    QueueRuleSettings queueRules;
};

// Everything sys.ini holds, typed: what the server writes back, and what the
// operator sets by hand. Each field's initial value is its setting's default.
struct SysIni : SysIniValues {
    using Values = SysIniValues;

    bool exists = false; // "读取配置文件完成"
    // Addresses of the web services; the flags and the built-in catalogue
    // take precedence.
    ServiceSettings services;
    SpeechSettings speech;
    ChannelOptions channel;
    std::string musicDir;      // served by the built-in catalogue; empty: none
    std::string audioOutput;   // empty: the system's default; "null": silent
    int webPort = ports::kWeb; // 0: off
    int kickCooldownSeconds = 60; // a kicked address and name stay out so long
    LoudnessSettings loudness;

    const Values& values() const { return *this; }

    // Reads the file. Every [Lirune] key that is unknown or whose value is
    // not valid is passed to `report` as one line ("sys.ini [Lirune] KEY
    // 的值无效，已忽略"), in file order.
    static SysIni load(const QString& path, const std::function<void(const std::string& line)>& report = {});
    // Writes the [Wind] keys and the room's switches, keeping whatever else
    // the file holds. A switch still at its default and never written stays
    // out, so the file keeps the plain three-key form until the operator
    // uses one.
    static bool save(const QString& path, const Values& values);
};

inline constexpr std::string_view kWindSection = "Wind";
inline constexpr std::string_view kLiruneSection = "Lirune";

struct SysIniKey {
    std::string_view section;
    std::string_view key;
    std::string_view form; // what the value may be, as help shows it
    std::string_view help; // Chinese, one line
    // Stores a value (already trimmed); false, with nothing changed, when it
    // is not valid for the key.
    bool (*set)(SysIni& settings, const SysIniKey& row, std::string_view value);
    // The value as it is written to the file; on fresh settings, the default.
    std::string (*get)(const SysIni& settings, const SysIniKey& row);
    // Whole numbers: their range.
    long minValue = 0;
    long maxValue = 0;
    // The speech engine that cannot run while this is empty.
    std::string_view neededBy = {};
    // An older name that still reads.
    std::string_view oldName = {};
    bool secret = false;      // help does not show the default
    bool writtenBack = false; // the server writes it (see SysIni::save)
};

std::span<const SysIniKey> sysIniKeys();
// The row of a key (or of its older name); null for an unknown key.
const SysIniKey* findSysIniKey(std::string_view section, std::string_view key);
// Sets one value by its key, trimming spaces and tabs; false for an unknown
// key or an invalid value.
bool setSysIniValue(SysIni& settings, std::string_view section, std::string_view key, std::string_view value);

QString sysIniPath(const QString& configDir);

// The settings as the --help section after the flags, and as the README's
// Markdown table.
QString sysIniHelp();
QString sysIniMarkdown();

// Why the chosen speech engine cannot run: a Chinese line naming the keys it
// lacks, never their values; empty when it can.
std::string speechEngineProblem(const SpeechSettings& speech);

} // namespace lirune::server
