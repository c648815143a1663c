/*
 * Maps LyricFontSettings to and from an INI file through IniFile, with the font keys in one
 * section and the colour keys in another. Numbers are written as decimal text and booleans as "真"
 * or "假". Loading reads each field on its own, so a missing or unreadable key falls back to 0 or
 * false rather than to the struct's defaults.
 */
#include "lyric_font_settings.h"

#include <QFile>
#include <charconv>

#include "ini_file.h"

namespace lirune::client {

namespace {

constexpr const char* kFont = "GECI";
constexpr const char* kColour = "YANSE";

// from_chars reads leading digits only, so "12abc" reads 12, while an empty or non-numeric value
// reads 0, and so does a value beyond int's range.
int number(const IniFile& ini, const char* section, const char* key)
{
    const std::string text = ini.text(section, key);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() ? value : 0;
}

bool flag(const IniFile& ini, const char* key)
{
    return ini.text(kFont, key) == "真";
}

std::string boolText(bool on)
{
    return on ? "真" : "假";
}

} // namespace

std::optional<LyricFontSettings> LoadLyricFontSettings(const QString& path)
{
    const IniFile ini = IniFile::load(QFile::encodeName(path).toStdString());
    if (!ini.exists())
        return std::nullopt;
    LyricFontSettings s;
    s.family = number(ini, kFont, "字体型号");
    s.size = number(ini, kFont, "字体大小");
    s.bold = flag(ini, "字体加粗");
    s.italic = flag(ini, "字体选中"); // the file's name for italic
    s.underline = flag(ini, "字体下划线");
    s.colours = {number(ini, kColour, "文字颜色1"), number(ini, kColour, "文字颜色2"),
                 number(ini, kColour, "文字颜色3")};
    s.gradient = number(ini, kColour, "文字渐变");
    return s;
}

bool SaveLyricFontSettings(const QString& path, const LyricFontSettings& s)
{
    // The path goes through QFile::encodeName so IniFile gets the local 8-bit file name, and the
    // same name is used to load and to save.
    const std::string file = QFile::encodeName(path).toStdString();
    IniFile ini = IniFile::load(file);
    ini.setValue(kFont, "字体型号", std::to_string(s.family));
    ini.setValue(kFont, "字体大小", std::to_string(s.size));
    ini.setValue(kFont, "字体加粗", boolText(s.bold));
    ini.setValue(kFont, "字体选中", boolText(s.italic));
    ini.setValue(kFont, "字体下划线", boolText(s.underline));
    ini.setValue(kColour, "文字颜色1", std::to_string(s.colours[0]));
    ini.setValue(kColour, "文字颜色2", std::to_string(s.colours[1]));
    ini.setValue(kColour, "文字颜色3", std::to_string(s.colours[2]));
    ini.setValue(kColour, "文字渐变", std::to_string(s.gradient));
    return ini.save(file);
}

} // namespace lirune::client
