#pragma once
// Page 2, personal settings ("个人设置"): lyric font settings and the voice
// broadcast group. Their behaviour comes with the lyrics and chat features.
#include <QWidget>

class QLabel;
class QComboBox;
class QCheckBox;
class QPushButton;
class QLineEdit;
class QColor;

namespace lirune::client {

class PersonalPage : public QWidget {
    Q_OBJECT
public:
    explicit PersonalPage(QWidget* parent);

    // Paints a colour picker's button in its colour.
    static void showSwatchColour(QPushButton* swatch, const QColor& colour);

    QComboBox* fontName;     // 字体型号
    QComboBox* fontSize;     // 字体大小
    QCheckBox* bold;         // 字体加粗
    QCheckBox* italic;       // 字体倾斜
    QCheckBox* underline;    // 字体下划线
    QPushButton* colours[3]; // 颜色选择器1 ... 3
    QComboBox* gradient;     // 文字渐变
    QComboBox* presets;      // 预设方案
    QPushButton* applyFont;  // 歌词字体设置
    QLineEdit* addressee;    // 编辑框1
    QLineEdit* words;        // 编辑框2
    QComboBox* dialect;      // 方言框
    QPushButton* voiceSend;  // 按钮1
    QLabel* announcement;    // 透明标签7
};

} // namespace lirune::client
