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

#include "server/core/config/server_settings.h"

namespace lirune::server {

inline constexpr std::string_view kWindSection = "Wind";
inline constexpr std::string_view kLiruneSection = "Lirune";

struct SysIniKey {
    std::string_view section;
    std::string_view key;
    std::string_view form; // what the value may be, as help shows it
    std::string_view help; // Chinese, one line
    // Stores a value (already trimmed); false, with nothing changed, when it
    // is not valid for the key.
    bool (*set)(ServerSettings& settings, const SysIniKey& row, std::string_view value);
    // The value as it is written to the file; on fresh settings, the default.
    std::string (*get)(const ServerSettings& settings, const SysIniKey& row);
    // Whole numbers: their range.
    long minValue = 0;
    long maxValue = 0;
    // The speech engine that cannot run while this is empty.
    std::string_view neededBy = {};
    // An older name that still reads.
    std::string_view oldName = {};
    bool secret = false;      // help does not show the default
    bool writtenBack = false; // the server writes it (see saveSysIni)
};

std::span<const SysIniKey> sysIniKeys();
// The row of a key (or of its older name); null for an unknown key.
const SysIniKey* findSysIniKey(std::string_view section, std::string_view key);
// Sets one value by its key, trimming spaces and tabs; false for an unknown
// key or an invalid value.
bool setSysIniValue(ServerSettings& settings, std::string_view section, std::string_view key, std::string_view value);

QString sysIniPath(const QString& configDir);

// Reads the file. Every [Lirune] key that is unknown or whose value is not
// valid is passed to `report` as one line ("sys.ini [Lirune] KEY 的值无效，
// 已忽略"), in file order.
ServerSettings loadSysIni(const QString& path, const std::function<void(const std::string& line)>& report);

// Writes the [Wind] keys and the room's switches, keeping whatever else the
// file holds. A switch still at its default and never written stays out, so
// the file keeps the plain three-key form until the operator uses one.
bool saveSysIni(const QString& path, const SavedSettings& values);

// The settings as the --help section after the flags, and as the README's
// Markdown table.
QString sysIniHelp();
QString sysIniMarkdown();

// Why the chosen speech engine cannot run: a Chinese line naming the keys it
// lacks, never their values; empty when it can.
std::string speechEngineProblem(const SpeechSettings& speech);

} // namespace lirune::server
