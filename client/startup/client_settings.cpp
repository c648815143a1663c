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

constexpr const char* kWind = "Wind";
const QString kTrue = QStringLiteral("真");
const QString kFalse = QStringLiteral("假");

std::string path(const QString& p)
{
    return QFile::encodeName(p).toStdString();
}

// "真" and "假" are switches; any other text is none.
std::optional<bool> parseSwitch(const QString& stored)
{
    if (stored == kTrue)
        return true;
    if (stored == kFalse)
        return false;
    return std::nullopt;
}

// A switch that is set ticks or clears the box; unset leaves it as it was.
void apply(QCheckBox* box, std::optional<bool> on)
{
    if (on)
        box->setChecked(*on);
}

// Reads `table` through `stored(key)`, the stored text or nothing.
template <class Values, class Stored> Values readKeys(const std::vector<SettingKey<Values>>& table, Stored stored)
{
    Values values;
    for (const SettingKey<Values>& k : table) {
        const std::optional<QString> text = stored(k);
        if (auto member = std::get_if<std::optional<QString> Values::*>(&k.value))
            values.**member = text;
        else
            values.*std::get<std::optional<bool> Values::*>(k.value) = parseSwitch(text.value_or(QString()));
    }
    return values;
}

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Sets every key of `table` in `file` from `values`, keeping the rest of it.
template <class Values>
bool writeKeys(const QString& file, const std::vector<SettingKey<Values>>& table, const Values& values)
{
    const std::string p = path(file);
    IniFile ini = IniFile::load(p);
    for (const SettingKey<Values>& k : table) {
        QString text;
        if (auto member = std::get_if<std::optional<QString> Values::*>(&k.value))
            text = (values.**member).value_or(QString());
        else if (auto sw = (values.*std::get<std::optional<bool> Values::*>(k.value)))
            text = *sw ? kTrue : kFalse;
        ini.setValue(k.section, k.key, text.toStdString());
    }
    return ini.save(p);
}

} // namespace

const std::vector<SettingKey<PzSettings>>& PzKeys()
{
    static const std::vector<SettingKey<PzSettings>> keys = {
        {kWind, "IP", &PzSettings::address, [](const ClientOptions& o) { return o.defaultServer; },
         "服务端地址（缺少时为 DefaultServer / --default-server）"},
        {kWind, "端口", &PzSettings::port, [](const ClientOptions&) { return QString::number(ports::kRoom); },
         "服务端端口"},
        {kWind, "用户名", &PzSettings::nickname, [](const ClientOptions&) { return text("你的名字"); }, "昵称"},
        {kWind, "头像", &PzSettings::avatar, nullptr, "头像图片地址；空为默认头像"},
        {kWind, "群名称", &PzSettings::groupName, [](const ClientOptions&) { return text("这是群名称"); },
         "聊天页顶部的群名称"},
        {kWind, "是否弹窗", &PzSettings::popups, [](const ClientOptions&) { return kTrue; },
         "在托盘弹出播放通知；读到“真”或勾选后才弹出"},
        {kWind, "是否打开启动", &PzSettings::autoConnect, [](const ClientOptions&) { return kFalse; },
         "启动时自动连接"},
        {kWind, "是否显示歌词", &PzSettings::desktopLyrics, [](const ClientOptions&) { return kTrue; },
         "显示桌面歌词"},
    };
    return keys;
}

const std::vector<SettingKey<ExitSnapshot>>& ExitSnapshotKeys()
{
    static const std::vector<SettingKey<ExitSnapshot>> keys = {
        {kWind, "IP", &ExitSnapshot::address, nullptr, "地址框中的服务端地址"},
        {kWind, "端口", &ExitSnapshot::port, nullptr, "端口框中的端口"},
        {kWind, "用户名", &ExitSnapshot::nickname, nullptr, "昵称框中的昵称"},
        {kWind, "头像", &ExitSnapshot::avatar, nullptr, "头像地址（默认的或选定的）"},
        {kWind, "公告", &ExitSnapshot::notice, nullptr, "群名称标签的文字"},
        {kWind, "是否弹窗", &ExitSnapshot::popups, nullptr, "“播放通知弹窗”复选框"},
        {kWind, "昵称是否显示", &ExitSnapshot::nicknameShown, nullptr, "“启动时自动连接”复选框"},
    };
    return keys;
}

namespace {

// One file's keys as a Markdown table; a key without an initial text shows
// `absent` as its default.
template <class Values>
QString markdownTable(const std::vector<SettingKey<Values>>& table, const QString& absent)
{
    const ClientOptions defaults;
    QString md = QStringLiteral("| section | key | meaning | default |\n|---|---|---|---|\n");
    for (const SettingKey<Values>& k : table) {
        const QString initial = k.initial ? k.initial(defaults) : QString();
        md += QStringLiteral("| `%1` | `%2` | %3 | %4 |\n")
                  .arg(text(k.section), text(k.key), text(k.help),
                       initial.isEmpty() ? absent : QLatin1Char('`') + initial + QLatin1Char('`'));
    }
    return md;
}

} // namespace

QString ClientSettingsMarkdown()
{
    return QStringLiteral("`pz.ini` (the default is what the window starts with while the key is missing):\n\n") +
           markdownTable(PzKeys(), QStringLiteral("空")) +
           QStringLiteral("\n`e.ini` (every key is written each time; nothing reads the file):\n\n") +
           markdownTable(ExitSnapshotKeys(), QStringLiteral("—"));
}

std::optional<PzSettings> ReadPzSettings(const IniFile& ini)
{
    if (!ini.exists())
        return std::nullopt;
    return readKeys(PzKeys(), [&](const SettingKey<PzSettings>& k) -> std::optional<QString> {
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
    SettingsDrawer* d = ctx.window->chatPage()->settingsDrawer;
    if (v.address)
        d->address->setText(*v.address);
    if (v.port)
        d->port->setText(*v.port);
    if (v.nickname)
        d->nickname->setText(*v.nickname);
    if (v.groupName)
        ctx.window->chatPage()->groupName->setText(*v.groupName);
    between();
    apply(d->popups, v.popups);
    apply(d->desktopLyrics, v.desktopLyrics);
    apply(d->autoConnect, v.autoConnect);
}

} // namespace

void ShowInitialSettings(ClientContext& ctx)
{
    const PzSettings initial = readKeys(PzKeys(), [&](const SettingKey<PzSettings>& k) -> std::optional<QString> {
        if (k.initial)
            return k.initial(ctx.options);
        return std::nullopt;
    });
    showInControls(ctx, initial, [] {});
}

bool LoadClientSettings(ClientContext& ctx)
{
    if (!ctx.options.stored)
        return false;
    const PzSettings& v = *ctx.options.stored;
    showInControls(ctx, v, [&] {
        // An empty value is the default avatar, which was not chosen.
        if (v.avatar && !v.avatar->isEmpty()) {
            // The picture is asked for before the address is kept.
            if (ctx.showAvatar)
                ctx.showAvatar(*v.avatar);
            ctx.state->chooseAvatar(*v.avatar);
        }
        // The notices follow the text as read; the box only "真" and "假".
        ctx.state->setPopups(v.popups.value_or(false));
    });
    return true;
}

bool SaveClientSettings(const ClientContext& ctx)
{
    const SettingsDrawer* d = ctx.window->chatPage()->settingsDrawer;
    PzSettings v;
    v.address = d->address->text();
    v.port = d->port->text();
    v.nickname = d->nickname->text();
    v.avatar = ctx.state->avatarChosen() ? ctx.state->avatarUrl() : QString();
    v.groupName = ctx.window->chatPage()->groupName->text();
    v.popups = d->popups->isChecked();
    v.autoConnect = d->autoConnect->isChecked();
    v.desktopLyrics = d->desktopLyrics->isChecked();
    return writeKeys(ctx.options.pzIniPath(), PzKeys(), v);
}

bool WriteExitSnapshot(const ClientContext& ctx)
{
    const SettingsDrawer* d = ctx.window->chatPage()->settingsDrawer;
    ExitSnapshot v;
    v.address = d->address->text();
    v.port = d->port->text();
    v.nickname = d->nickname->text();
    v.avatar = ctx.state->avatarUrl();
    v.notice = ctx.window->chatPage()->groupName->text();
    v.popups = d->popups->isChecked();
    v.nicknameShown = d->autoConnect->isChecked();
    return writeKeys(ctx.options.eIniPath(), ExitSnapshotKeys(), v);
}

} // namespace lirune::client
