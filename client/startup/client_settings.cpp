#include "client_settings.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

#include "chat_page.h"
#include "client_context.h"
#include "client_state.h"
#include "ini_file.h"
#include "main_window.h"
#include "settings_drawer.h"

namespace lirune::client {

namespace {

constexpr const char* kSection = "Wind";
const QString kTrue = QStringLiteral("真");
const QString kFalse = QStringLiteral("假");

std::string path(const QString& p)
{
    return QFile::encodeName(p).toStdString();
}

std::string utf8(const QString& s)
{
    return s.toStdString();
}

QString boolText(const QCheckBox* box)
{
    return box->isChecked() ? kTrue : kFalse;
}

// "真" ticks, "假" clears, anything else leaves the box as it was.
void applyBool(QCheckBox* box, const QString& stored)
{
    if (stored == kTrue)
        box->setChecked(true);
    else if (stored == kFalse)
        box->setChecked(false);
}

} // namespace

bool LoadClientSettings(ClientContext& ctx, const std::function<void(const QString&)>& showAvatar)
{
    const IniFile ini = IniFile::load(path(ctx.options.pzIniPath()));
    if (!ini.exists())
        return false;
    SettingsDrawer* d = ctx.window->chatPage()->settingsDrawer;
    auto stored = [&](const char* key) -> std::optional<QString> {
        if (auto v = ini.value(kSection, key))
            return QString::fromStdString(*v);
        return std::nullopt;
    };
    if (auto v = stored("IP"))
        d->address->setText(*v);
    if (auto v = stored("端口"))
        d->port->setText(*v);
    if (auto v = stored("用户名"))
        d->nickname->setText(*v);
    // An empty value is the default avatar, which was not chosen.
    if (auto v = stored("头像"); v && !v->isEmpty()) {
        // The picture is asked for before the address is kept.
        showAvatar(*v);
        ctx.state->chooseAvatar(*v);
    }
    if (auto v = stored("群名称"))
        ctx.window->chatPage()->groupName->setText(*v);
    const QString popups = stored("是否弹窗").value_or(QString());
    ctx.state->setPopups(popups == kTrue);
    const QString autoConnect = stored("是否打开启动").value_or(QString());
    const QString lyrics = stored("是否显示歌词").value_or(QString());

    applyBool(d->popups, popups);
    applyBool(d->desktopLyrics, lyrics);
    applyBool(d->autoConnect, autoConnect);
    return true;
}

namespace {

// Updates `keys` of section "Wind" in the file at `file`, keeping the rest.
bool writeWind(const QString& file, const std::vector<std::pair<const char*, QString>>& keys)
{
    const std::string p = path(file);
    IniFile ini = IniFile::load(p);
    for (const auto& [key, value] : keys)
        ini.setValue(kSection, key, utf8(value));
    return ini.save(p);
}

} // namespace

bool SaveClientSettings(const ClientContext& ctx)
{
    const SettingsDrawer* d = ctx.window->chatPage()->settingsDrawer;
    return writeWind(ctx.options.pzIniPath(),
                     {{"IP", d->address->text()},
                      {"端口", d->port->text()},
                      {"用户名", d->nickname->text()},
                      {"头像", ctx.state->avatarChosen() ? ctx.state->avatarUrl() : QString()},
                      {"群名称", ctx.window->chatPage()->groupName->text()},
                      {"是否弹窗", boolText(d->popups)},
                      {"是否打开启动", boolText(d->autoConnect)},
                      {"是否显示歌词", boolText(d->desktopLyrics)}});
}

bool WriteExitSnapshot(const ClientContext& ctx)
{
    const SettingsDrawer* d = ctx.window->chatPage()->settingsDrawer;
    return writeWind(ctx.options.eIniPath(), {{"IP", d->address->text()},
                                              {"端口", d->port->text()},
                                              {"用户名", d->nickname->text()},
                                              {"头像", ctx.state->avatarUrl()},
                                              {"公告", ctx.window->chatPage()->groupName->text()},
                                              {"是否弹窗", boolText(d->popups)},
                                              {"昵称是否显示", boolText(d->autoConnect)}});
}

} // namespace lirune::client
