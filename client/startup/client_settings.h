#pragma once
// pz.ini (the settings carried from one run to the next) and e.ini (the
// snapshot of the same values), both section "Wind", GB18030; SettingsKeeper
// writes both whenever a value changes and on every way out.
// Each file's keys are declared once, in a table: reading, writing and the
// tests go through it. pz.ini is read once, with its [Lirune] section
// (client_options.h), and handed over as a PzSettings.
#include <QString>
#include <optional>
#include <variant>
#include <vector>

namespace lirune {
class IniFile;
}

namespace lirune::client {

struct ClientContext;
struct ClientOptions;

// The [Wind] values of pz.ini. As read: an absent key is unset; a switch is
// true for "真", false for "假" and unset for any other text. As written:
// every value is set.
struct PzSettings {
    std::optional<QString> address;
    std::optional<QString> port;
    std::optional<QString> nickname;
    std::optional<QString> avatar; // empty: the default avatar, not chosen
    std::optional<QString> groupName;
    std::optional<bool> popups;
    std::optional<bool> autoConnect;
    std::optional<bool> desktopLyrics;
};

// The e.ini snapshot; nothing in the system reads it.
struct ExitSnapshot {
    std::optional<QString> address;
    std::optional<QString> port;
    std::optional<QString> nickname;
    std::optional<QString> avatar;
    std::optional<QString> notice;
    std::optional<bool> popups;
    std::optional<bool> nicknameShown;
};

// One key of a settings file: its section and key, the member it fills (a
// text, or a switch stored as "真"/"假"), the stored text the control starts
// with while the key is absent (null: none), and what it means (Chinese, one
// line, as the README lists it).
template <class Values> struct SettingKey {
    const char* section;
    const char* key;
    std::variant<std::optional<QString> Values::*, std::optional<bool> Values::*> value;
    QString (*initial)(const ClientOptions&);
    const char* help;
};

// The keys in file order.
const std::vector<SettingKey<PzSettings>>& PzKeys();
const std::vector<SettingKey<ExitSnapshot>>& ExitSnapshotKeys();

// Both tables in Markdown (section, key, meaning, default), as the README's
// client settings list.
QString ClientSettingsMarkdown();

// The [Wind] values of a loaded pz.ini; unset when the file does not exist.
std::optional<PzSettings> ReadPzSettings(const IniFile& ini);

// The controls' contents before any pz.ini is read, from the table: the
// address, port, nickname, group name and the three check boxes. The avatar
// starts as the state's default.
void ShowInitialSettings(ClientContext& ctx);

// Puts the values read at start-up into the controls, in the file's key
// order: address, port, nickname (which runs the nickname-changed
// behaviour), avatar (shown, then chosen in the state), group name, the
// pop-up switch as read; then the three check boxes, which take only "真"
// and "假". False, with nothing changed, when there was no pz.ini.
bool LoadClientSettings(ClientContext& ctx);

// Writes the eight keys of pz.ini from the controls and the state, keeping
// every other section of the file (the extra configuration). Atomic.
bool SaveClientSettings(const ClientContext& ctx);

// Writes the seven keys of e.ini from the controls and the state. Atomic.
bool WriteExitSnapshot(const ClientContext& ctx);

} // namespace lirune::client
