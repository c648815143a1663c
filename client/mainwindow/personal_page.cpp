/*
 * Lays out the personal settings page as two group boxes placed at fixed positions: lyric font
 * controls above and voice broadcast controls below. A wrapping announcement label sits at the
 * bottom of the page itself. Every interactive control is stored in a public member so other code
 * can read and wire it. The constructor sets only starting values and attaches no behaviour.
 * Colour pickers are plain buttons painted through showSwatchColour.
 */
#include "personal_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/tables/voice_table.h"
#include "widget_factory.h"

namespace lirune::client {

namespace {

// Creates a named combo box holding the items in the given order. Its current index starts at 0
// unless the caller changes it.
QComboBox* makeCombo(QWidget* parent, const QString& name, const QStringList& items, QRect geometry)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItems(items);
    c->setGeometry(geometry);
    return c;
}

// Creates a button with no text and paints it in colour through the same static method that other
// code can call to repaint it.
QPushButton* makeSwatch(QWidget* parent, const QString& name, QColor colour, QRect geometry)
{
    auto* b = MakeButton(parent, name, QString(), geometry);
    PersonalPage::showSwatchColour(b, colour);
    return b;
}

} // namespace

// Replaces the button's whole style sheet with a fill of colour.name(), the #rrggbb form. For
// example, QColor(255, 0, 0) gives background #ff0000. Any earlier style on the swatch is lost.
void PersonalPage::showSwatchColour(QPushButton* swatch, const QColor& colour)
{
    swatch->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: 1px solid #CBD5E1; border-radius: 4px; }")
            .arg(colour.name()));
}

PersonalPage::PersonalPage(QWidget* parent) : QWidget(parent)
{
    MakePageTitle(this, QStringLiteral("user"), QStringLiteral("个人设置"));

    auto* lyrics = new QGroupBox(QStringLiteral("歌词字体"), this);
    lyrics->setGeometry(20, 46, 537, 150);
    MakeLabel(lyrics, QString(), QStringLiteral("字体："), QRect(16, 30, 44, 26));
    fontName =
        makeCombo(lyrics, QStringLiteral("字体型号"),
                  {QStringLiteral("微软雅黑"), QStringLiteral("黑体"), QStringLiteral("楷体")}, QRect(60, 30, 110, 26));
    MakeLabel(lyrics, QString(), QStringLiteral("大小："), QRect(186, 30, 44, 26));
    fontSize = makeCombo(lyrics, QStringLiteral("字体大小"),
                         {QStringLiteral("30"), QStringLiteral("35"), QStringLiteral("40"), QStringLiteral("45"),
                          QStringLiteral("50"), QStringLiteral("55"), QStringLiteral("60")},
                         QRect(230, 30, 70, 26));
    // Index 3 selects 45 from the sizes 30 to 60.
    fontSize->setCurrentIndex(3);
    bold = MakeCheckBox(lyrics, QStringLiteral("字体加粗"), QStringLiteral("加粗"), QRect(318, 32, 60, 22));
    bold->setChecked(true);
    italic = MakeCheckBox(lyrics, QStringLiteral("字体倾斜"), QStringLiteral("倾斜"), QRect(384, 32, 60, 22));
    underline = MakeCheckBox(lyrics, QStringLiteral("字体下划线"), QStringLiteral("下划线"), QRect(450, 32, 76, 22));

    MakeLabel(lyrics, QString(), QStringLiteral("文字颜色："), QRect(16, 68, 72, 26));
    // Swatches 0 and 1 belong to the text colour and swatch 2 to the text border, matching the
    // labels placed beside them.
    colours[0] = makeSwatch(lyrics, QStringLiteral("颜色选择器1"), QColor(255, 0, 0), QRect(90, 70, 36, 22));
    colours[1] = makeSwatch(lyrics, QStringLiteral("颜色选择器2"), QColor(255, 255, 0), QRect(132, 70, 36, 22));
    MakeLabel(lyrics, QString(), QStringLiteral("文字边框："), QRect(186, 68, 72, 26));
    colours[2] = makeSwatch(lyrics, QStringLiteral("颜色选择器3"), QColor(0, 0, 0), QRect(260, 70, 36, 22));
    gradient = makeCombo(lyrics, QStringLiteral("文字渐变"),
                         {QStringLiteral("无渐变"), QStringLiteral("两色渐变"), QStringLiteral("三色渐变")},
                         QRect(318, 68, 100, 26));
    // Index 1 starts the gradient at two colours.
    gradient->setCurrentIndex(1);
    MakeLabel(lyrics, QString(), QStringLiteral("预设方案："), QRect(16, 106, 72, 26));
    presets = makeCombo(lyrics, QStringLiteral("预设方案"),
                        {QStringLiteral("秋色橙"), QStringLiteral("海洋蓝"), QStringLiteral("火焰红"),
                         QStringLiteral("酷炫黑"), QStringLiteral("浪漫紫"), QStringLiteral("自然绿")},
                        QRect(90, 106, 110, 26));
    applyFont =
        MakeButton(lyrics, QStringLiteral("歌词字体设置"), QStringLiteral("设置并保存"), QRect(410, 104, 110, 30));

    auto* voice = new QGroupBox(QStringLiteral("我想对你说"), this);
    voice->setGeometry(20, 206, 537, 206);
    MakeLabel(voice, QString(), QStringLiteral("你想对谁说："), QRect(16, 30, 90, 26));
    addressee = MakeLineEdit(voice, QStringLiteral("编辑框1"), QStringLiteral("小米"), QRect(106, 30, 150, 26));
    MakeLabel(voice, QString(), QStringLiteral("用什么方言："), QRect(272, 30, 90, 26));
    QStringList dialects;
    // Dialect captions are listed in the table's order and read as UTF-8, so a combo index maps
    // back to the same position in kClientDialects.
    for (const Voice& d : kClientDialects)
        dialects << QString::fromUtf8(d.caption);
    dialect = makeCombo(voice, QStringLiteral("方言框"), dialects, QRect(362, 30, 158, 26));
    MakeLabel(voice, QString(), QStringLiteral("你想说的话："), QRect(16, 66, 90, 26));
    words = MakeLineEdit(voice, QStringLiteral("编辑框2"),
                         QStringLiteral("我爱你，如山间清爽的风，如古城温暖的光，从清晨到夜晚，由山野到书房。"),
                         QRect(106, 66, 414, 26));
    voiceSend = MakeButton(voice, QStringLiteral("按钮1"), QStringLiteral("发送语音播报"), QRect(106, 104, 150, 32));
    voiceSend->setEnabled(false); // enabled by a connection
    auto* example =
        MakeLabel(voice, QString(), QStringLiteral("服务端语音播报文本示例：小猪猪想对可爱的小哥哥说：今天你真帅！"),
                  QRect(16, 150, 504, 40));
    example->setProperty("role", "hint");
    example->setWordWrap(true);

    // Parented to the page, not to a group box, so it sits below the voice group, which ends at y
    // 412.
    announcement = MakeLabel(this, QStringLiteral("透明标签7"), QString(), QRect(20, 420, 537, 60));
    announcement->setWordWrap(true);
    announcement->setProperty("role", "hint");
}

} // namespace lirune::client
