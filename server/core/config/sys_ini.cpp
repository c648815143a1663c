#include "server/core/config/sys_ini.h"

#include "common/ini_file.h"

namespace lirune::server {

namespace {
const std::string kSection = "Wind";
const std::string kExtra = "Lirune";

std::optional<bool> parseSwitch(const std::string& value)
{
    for (const char* yes : {"真", "true", "1", "on", "yes"})
        if (value == yes)
            return true;
    for (const char* no : {"假", "false", "0", "off", "no"})
        if (value == no)
            return false;
    return std::nullopt;
}

const char* switchText(bool on)
{
    return on ? "真" : "假";
}

} // namespace

SysIni SysIni::load(const QString& path)
{
    const IniFile ini = IniFile::load(path.toStdString());
    SysIni s;
    s.exists = ini.exists();
    if (!s.exists)
        return s;
    s.interval = QString::fromStdString(ini.text(kSection, "时间间隔"));
    s.groupName = QString::fromStdString(ini.text(kSection, "群名称"));
    s.voiceSelected = QString::fromStdString(ini.text(kSection, "是否选中"));
    for (const auto& [key, value] : ini.entries(kExtra)) {
        std::optional<bool>* target = key == "AllowSkip"   ? &s.allowSkip
                                      : key == "FairQueue" ? &s.fairQueue
                                      : key == "VoteSkip"  ? &s.voteSkip
                                                           : nullptr;
        const std::optional<bool> on = target ? parseSwitch(value) : std::nullopt;
        if (on)
            *target = on;
        else
            s.extra.emplace_back(key, value);
    }
    return s;
}

bool SysIni::save(const QString& path, const Values& v)
{
    IniFile ini = IniFile::load(path.toStdString());
    ini.setValue(kSection, "时间间隔", v.interval.toStdString());
    ini.setValue(kSection, "群名称", v.groupName.toStdString());
    ini.setValue(kSection, "是否选中", switchText(v.voiceOn));
    // A switch still at its default (off) and never written stays out, so
    // the file keeps the plain three-key form until the operator uses one.
    for (const auto& [key, on] :
         {std::pair{"AllowSkip", v.allowSkip}, {"FairQueue", v.fairQueue}, {"VoteSkip", v.voteSkip}})
        if (on || ini.value(kExtra, key))
            ini.setValue(kExtra, key, switchText(on));
    return ini.save(path.toStdString());
}

} // namespace lirune::server
