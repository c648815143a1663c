#pragma once
// gcsz.ini: the lyric font and colours the user saved with "设置并保存",
// beside pz.ini, in GB18030. Sizes and families are stored as the index of the
// chosen item, not as their value.
#include <QString>
#include <array>
#include <optional>

namespace lirune::client {

struct LyricFontSettings {
    int family = 0; // index into 字体型号: 微软雅黑, 黑体, 楷体
    int size = 3;   // index into 字体大小: 30 ... 60 in steps of 5 (3 is 45)
    bool bold = true;
    bool italic = false;
    bool underline = false;
    std::array<int, 3> colours{255, 65535, 0}; // text 1, text 2, outline
    int gradient = 1;                          // 无渐变, 两色渐变, 三色渐变
};

// nullopt when the file does not exist. Booleans are on only for "真";
// numbers that do not read as decimals read as 0.
std::optional<LyricFontSettings> LoadLyricFontSettings(const QString& path);
// Writes the nine keys in their order, keeping anything else in the file.
bool SaveLyricFontSettings(const QString& path, const LyricFontSettings& settings);

struct LyricPreset {
    const char* name;
    int colour1;
    int colour2;
    int outline;
    int gradient;
};

// The six colour schemes of 预设方案, by index.
inline constexpr std::array<LyricPreset, 6> kLyricPresets{{
    {"秋色橙", 255, 65535, 0, 1},
    {"海洋蓝", 14511872, 16777215, 0, 1},
    {"火焰红", 4227327, 255, 0, 1},
    {"酷炫黑", 12632256, 0, 0, 1},
    {"浪漫紫", 16711824, 16754943, 0, 2},
    {"自然绿", 57472, 32768, 0, 1},
}};

} // namespace lirune::client
