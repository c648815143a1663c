/*
 * Reads and writes the [Wind] keys of pz.ini and e.ini through two static key tables, each entry
 * naming a section, a key, and the PzSettings or ExitSnapshot member it fills. readKeys builds a
 * values struct from any source of text, whether a loaded file or each key's initial function, and
 * writeKeys loads a file, overwrites every table key and saves it. ShowInitialSettings and
 * LoadClientSettings both go through showInControls, which sets the text fields, runs a caller
 * step, then sets the check boxes. SaveClientSettings and WriteExitSnapshot gather the values from
 * the controls and ClientState before writing.
 */
#include "client_settings.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

#include "chat_page.h"
#include "client_context.h"
#include "client_options.h"
#include "common/default_ports.h"
#include "client_state.h"
#include "ini_file.h"
#include "main_window.h"
#include "settings_drawer.h"

namespace lirune::client {

namespace {

// The section name every key of both tables uses.
constexpr const char* kWind = "Wind";
// The stored text of a switch that is on; a switch is written as exactly this or kFalse.
const QString kTrue = QStringLiteral("真");
const QString kFalse = QStringLiteral("假");

// Turns a Qt path into the local file-name encoding, as a std::string for IniFile.
std::string path(const QString& p)
{
    return QFile::encodeName(p).toStdString();
}

// "真" and "假" are switches; any other text is none.
std::optional<bool> parseSwitch(const QString& stored)
{
    // Only an exact match counts, so " 真" or "true" both give an unset switch.
    if (stored == kTrue)
        return true;
    if (stored == kFalse)
        return false;
    return std::nullopt;
}

// A switch that is set ticks or clears the box; unset leaves it as it was.
void apply(QCheckBox* box, std::optional<bool> on)
{
    // An unset switch leaves the box as it is, e.g. as ShowInitialSettings left it.
    if (on)
        box->setChecked(*on);
}

// Reads `table` through `stored(key)`, the stored text or nothing.
template <class Values, class Stored> Values readKeys(const std::vector<SettingKey<Values>>& table, Stored stored)
{
    // Every member starts unset, so a key the source has no text for stays unset.
    Values values;
    for (const SettingKey<Values>& k : table) {
        // `stored` gives the key's text or nullopt; a text member takes it as it is, nullopt
        // included.
        const std::optional<QString> text = stored(k);
        // The variant holds whichever member kind the table entry names. A switch parses the text,
        // so an absent key becomes empty text and then unset.
        if (auto member = std::get_if<std::optional<QString> Values::*>(&k.value))
            values.**member = text;
        else
            values.*std::get<std::optional<bool> Values::*>(k.value) = parseSwitch(text.value_or(QString()));
    }
    return values;
}

// Builds QString from the UTF-8 literals used as initial values.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Sets every key of `table` in `file` from `values`, keeping the rest of it.
template <class Values>
bool writeKeys(const QString& file, const std::vector<SettingKey<Values>>& table, const Values& values)
{
    // The file is loaded first, so sections and keys outside the table survive the save.
    const std::string p = path(file);
    IniFile ini = IniFile::load(p);
    for (const SettingKey<Values>& k : table) {
        // Text starts empty, so an unset text or an unset switch is written as an empty value
        // rather than skipped.
        QString text;
        if (auto member = std::get_if<std::optional<QString> Values::*>(&k.value))
            text = (values.**member).value_or(QString());
        else if (auto sw = (values.*std::get<std::optional<bool> Values::*>(k.value)))
            text = *sw ? kTrue : kFalse;
        ini.setValue(k.section, k.key, text.toStdString());
    }
    // The result is only the save's success; the loop itself cannot fail.
    return ini.save(p);
}

} // namespace

const std::vector<SettingKey<PzSettings>>& PzKeys()
{
    // Built once on first call. The order here is the order of reading, writing and showing.
    static const std::vector<SettingKey<PzSettings>> keys = {
        {kWind, "IP", &PzSettings::address, [](const ClientOptions& o) { return o.defaultServer; },
         "the server's address"},
        {kWind, "端口", &PzSettings::port, [](const ClientOptions&) { return QString::number(ports::kRoom); },
         "the server's port"},
        {kWind, "用户名", &PzSettings::nickname, [](const ClientOptions&) { return text("你的名字"); }, "the nickname"},
        {kWind, "头像", &PzSettings::avatar, nullptr, "the avatar picture's address; empty: the default avatar"},
        {kWind, "群名称", &PzSettings::groupName, [](const ClientOptions&) { return text("这是群名称"); },
         "the group name of the chat page's header"},
        {kWind, "是否弹窗", &PzSettings::popups, [](const ClientOptions&) { return kTrue; },
         "play notices at the tray icon (the box; the notices wait for \"真\" as read, or a click)"},
        {kWind, "是否打开启动", &PzSettings::autoConnect, [](const ClientOptions&) { return kFalse; },
         "connect at start-up"},
        {kWind, "是否显示歌词", &PzSettings::desktopLyrics, [](const ClientOptions&) { return kTrue; },
         "show the desktop lyrics window"},
    };
    return keys;
}

const std::vector<SettingKey<ExitSnapshot>>& ExitSnapshotKeys()
{
    // Every initial is null, because e.ini is only written, never shown.
    static const std::vector<SettingKey<ExitSnapshot>> keys = {
        {kWind, "IP", &ExitSnapshot::address, nullptr, "the server's address"},
        {kWind, "端口", &ExitSnapshot::port, nullptr, "the server's port"},
        {kWind, "用户名", &ExitSnapshot::nickname, nullptr, "the nickname"},
        {kWind, "头像", &ExitSnapshot::avatar, nullptr, "the avatar picture's address, default or chosen"},
        {kWind, "公告", &ExitSnapshot::notice, nullptr, "the group name label"},
        {kWind, "是否弹窗", &ExitSnapshot::popups, nullptr, "the pop-up check box"},
        {kWind, "昵称是否显示", &ExitSnapshot::nicknameShown, nullptr, "the auto-connect check box"},
    };
    return keys;
}

std::optional<PzSettings> ReadPzSettings(const IniFile& ini)
{
    // A missing file gives nullopt, unlike an existing file without [Wind] keys, which gives a
    // PzSettings with every member unset.
    if (!ini.exists())
        return std::nullopt;
    return readKeys(PzKeys(), [&](const SettingKey<PzSettings>& k) -> std::optional<QString> {
        // IniFile returns an optional; only a present key becomes text.
        if (auto v = ini.value(k.section, k.key))
            return QString::fromStdString(*v);
        return std::nullopt;
    });
}

namespace {

// The text keys that are set go into their controls, in the file's order;
// the avatar and the pop-up switch go between, where `between` puts them.
template <class Between> void showInControls(ClientContext& ctx, const PzSettings& v, Between between)
{
    // Only set members overwrite a control, so unset ones keep what the control already shows.
    SettingsDrawer* d = ctx.window->chatPage()->settingsDrawer;
    if (v.address)
        d->address->setText(*v.address);
    if (v.port)
        d->port->setText(*v.port);
    if (v.nickname)
        d->nickname->setText(*v.nickname);
    if (v.groupName)
        ctx.window->chatPage()->groupName->setText(*v.groupName);
    // Runs after the group name and before the three check boxes.
    between();
    apply(d->popups, v.popups);
    apply(d->desktopLyrics, v.desktopLyrics);
    apply(d->autoConnect, v.autoConnect);
}

} // namespace

void ShowInitialSettings(ClientContext& ctx)
{
    // Each key with an initial function gets that text as if stored, e.g. 是否弹窗 gives kTrue, which
    // parses to true and ticks the pop-up box.
    const PzSettings initial = readKeys(PzKeys(), [&](const SettingKey<PzSettings>& k) -> std::optional<QString> {
        if (k.initial)
            return k.initial(ctx.options);
        return std::nullopt;
    });
    // An empty step, so the avatar and the state's pop-up value are left untouched.
    showInControls(ctx, initial, [] {});
}

bool LoadClientSettings(ClientContext& ctx)
{
    // `stored` holds the pz.ini values read at start-up; without them nothing is changed.
    if (!ctx.options.stored)
        return false;
    const PzSettings& v = *ctx.options.stored;
    showInControls(ctx, v, [&] {
        // An empty value is the default avatar, which was not chosen.
        if (v.avatar && !v.avatar->isEmpty()) {
            // The picture is asked for before the address is kept.
            if (ctx.showAvatar)
                ctx.showAvatar(*v.avatar);
            // Called after showAvatar, so the picture is requested before the state announces the
            // address.
            ctx.state->chooseAvatar(*v.avatar);
        }
        // The notices follow the text as read; the box only "真" and "假".
        ctx.state->setPopups(v.popups.value_or(false));
    });
    return true;
}

bool SaveClientSettings(const ClientContext& ctx)
{
    // Every member is set from a control or the state, so all eight keys are written with a value.
    const SettingsDrawer* d = ctx.window->chatPage()->settingsDrawer;
    PzSettings v;
    v.address = d->address->text();
    v.port = d->port->text();
    v.nickname = d->nickname->text();
    // A default avatar is saved as empty text, so the next load does not choose it.
    v.avatar = ctx.state->avatarChosen() ? ctx.state->avatarUrl() : QString();
    v.groupName = ctx.window->chatPage()->groupName->text();
    v.popups = d->popups->isChecked();
    v.autoConnect = d->autoConnect->isChecked();
    v.desktopLyrics = d->desktopLyrics->isChecked();
    // Writes the table keys into pz.ini, keeping the file's other content.
    return writeKeys(ctx.options.pzIniPath(), PzKeys(), v);
}

bool WriteExitSnapshot(const ClientContext& ctx)
{
    const SettingsDrawer* d = ctx.window->chatPage()->settingsDrawer;
    ExitSnapshot v;
    v.address = d->address->text();
    v.port = d->port->text();
    v.nickname = d->nickname->text();
    // Unlike pz.ini, the snapshot records the avatar address whether default or chosen.
    v.avatar = ctx.state->avatarUrl();
    v.notice = ctx.window->chatPage()->groupName->text();
    v.popups = d->popups->isChecked();
    // Filled from the auto-connect box, as that key's help text states.
    v.nicknameShown = d->autoConnect->isChecked();
    return writeKeys(ctx.options.eIniPath(), ExitSnapshotKeys(), v);
}

} // namespace lirune::client
