#include "server/core/config/sys_ini.h"

#include "common/ini_file.h"

namespace lirune::server {

namespace {
const std::string kSection = "Wind";
}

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
    s.extra = ini.entries("Lirune");
    return s;
}

bool SysIni::save(const QString& path, const QString& interval, const QString& groupName, bool voiceOn)
{
    IniFile ini = IniFile::load(path.toStdString());
    ini.setValue(kSection, "时间间隔", interval.toStdString());
    ini.setValue(kSection, "群名称", groupName.toStdString());
    ini.setValue(kSection, "是否选中", voiceOn ? "真" : "假");
    return ini.save(path.toStdString());
}

} // namespace lirune::server
