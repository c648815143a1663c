/*
 * Wires the personal page's lyric font and colour controls, the desktop-lyrics check box and the
 * server's lyric and song messages to one LyricsWindow that the controller owns. Each picker
 * button keeps its colour as an integer in a dynamic property, so the page is the working copy of
 * the settings: presets and the colour dialog change it, and applyAndSave pushes it to the window
 * and to gcsz.ini. Two start-up hooks load gcsz.ini into the page and create the window from the
 * page's style, so the window shows the saved settings only if loading runs first.
 */
#include "lyrics_controller.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QPushButton>

#include "chat_page.h"
#include "client_context.h"
#include "client_features.h"
#include "client_hooks.h"
#include "connection_controller.h"
#include "lyrics_window.h"
#include "main_window.h"
#include "message_handler.h"
#include "personal_page.h"
#include "settings_drawer.h"

namespace lirune::client {

namespace {

const char* const kColourProperty = "colourValue";

// A stored index that names no item reads as the first item.
void selectIndex(QComboBox* combo, int index)
{
    // With three items, a stored 5 or -1 selects item 0.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : 0);
}

} // namespace

LyricsController::LyricsController(ClientContext& ctx, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_page(ctx.window->personalPage()), m_window(std::make_unique<LyricsWindow>())
{
    // The pickers start with the page's initial colours.
    const LyricFontSettings initial;
    for (int i = 0; i < 3; ++i) {
        setPickerColour(m_page->colours[i], initial.colours[size_t(i)]);
        // i is captured by value, so each button opens the dialog for its own picker.
        connect(m_page->colours[i], &QPushButton::clicked, this, [this, i] { chooseColour(m_page->colours[i]); });
    }
    connect(m_page->presets, &QComboBox::activated, this, &LyricsController::applyPreset);
    connect(m_page->applyFont, &QPushButton::clicked, this, &LyricsController::applyAndSave);
    // The switch follows the box however it changes: a click, or pz.ini.
    connect(m_ctx.window->chatPage()->settingsDrawer->desktopLyrics, &QCheckBox::toggled, this, [this](bool on) {
        // toggled fires only on a change, and Show and Hide do nothing before Create, so the first
        // visibility is settled in createWindow.
        if (on)
            m_window->Show();
        else
            m_window->Hide();
    });
    // The server's lyric line, and the title of each song as it starts.
    if (m_ctx.connection) {
        const MessageHandler* messages = m_ctx.connection->handler();
        connect(messages, &MessageHandler::lyricLineChanged, this,
                [this](const QString& line) { m_window->SetLine(line, 0); });
        // The first argument is unused; a song named Rain by Mika shows as "Rain-Mika", with no
        // highlight.
        auto showTitle = [this](const QString&, const QString& name, const QString& artists) {
            m_window->SetLine(name + QStringLiteral("-") + artists, 0);
        };
        connect(messages, &MessageHandler::songStarted, this, showTitle);
        connect(messages, &MessageHandler::randomSongStarted, this, showTitle);
    }

    // Only registered here; loadFontSettings fills the page, and createWindow styles the window
    // from whatever the page holds at that point.
    m_ctx.hooks->onStart(StartStep::LyricFontSettings, [this] { loadFontSettings(); });
    m_ctx.hooks->onStart(StartStep::LyricsWindow, [this] { createWindow(); });
}

LyricsController::~LyricsController() = default;

QString LyricsController::gcszIniPath() const
{
    return QDir(m_ctx.options.configDir).filePath(QStringLiteral("gcsz.ini"));
}

int LyricsController::pickerColour(const QPushButton* picker)
{
    return picker->property(kColourProperty).toInt();
}

void LyricsController::setPickerColour(QPushButton* picker, int colour)
{
    picker->setProperty(kColourProperty, colour);
    PersonalPage::showSwatchColour(picker, LyricsWindow::colourFromValue(colour));
}

void LyricsController::loadFontSettings()
{
    const std::optional<LyricFontSettings> saved = LoadLyricFontSettings(gcszIniPath());
    // With no gcsz.ini the page keeps its current values, including the pickers' initial colours.
    if (!saved)
        return;
    selectIndex(m_page->fontName, saved->family);
    selectIndex(m_page->fontSize, saved->size);
    m_page->bold->setChecked(saved->bold);
    m_page->italic->setChecked(saved->italic);
    m_page->underline->setChecked(saved->underline);
    for (int i = 0; i < 3; ++i)
        setPickerColour(m_page->colours[i], saved->colours[size_t(i)]);
    selectIndex(m_page->gradient, saved->gradient);
}

void LyricsController::createWindow()
{
    m_window->Create();
    m_window->SetDragMove(true);
    m_window->SetNoClose(true);
    applyPageFont();
    applyPageColours();
    m_window->SetLine(QStringLiteral("欢迎进入Lirune系统"), 0);
    // Create shows the surface, so it is hidden again here when the box is off.
    if (!m_ctx.window->chatPage()->settingsDrawer->desktopLyrics->isChecked())
        m_window->Hide();
}

void LyricsController::applyPreset(int index)
{
    if (index < 0 || index >= int(kLyricPresets.size()))
        return;
    const LyricPreset& preset = kLyricPresets[size_t(index)];
    setPickerColour(m_page->colours[0], preset.colour1);
    setPickerColour(m_page->colours[1], preset.colour2);
    setPickerColour(m_page->colours[2], preset.outline);
    m_page->gradient->setCurrentIndex(preset.gradient);
    // Shown at once; saved only by "设置并保存".
    m_window->SetTextColors(preset.colour1, preset.colour2, preset.outline, preset.gradient);
    // SetTextColors only stores the style; the line changes on screen at Redraw.
    m_window->Redraw();
}

void LyricsController::applyAndSave()
{
    applyPageFont();
    applyPageColours();
    m_window->Redraw();
    SaveLyricFontSettings(gcszIniPath(), pageSettings());
}

void LyricsController::chooseColour(QPushButton* picker)
{
    // Not modal: the room keeps running while the user picks.
    auto* dialog = new QColorDialog(LyricsWindow::colourFromValue(pickerColour(picker)), m_ctx.window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QColorDialog::colorSelected, picker,
            [picker](const QColor& colour) { setPickerColour(picker, LyricsWindow::valueFromColour(colour)); });
    // open() returns at once; the picker changes only when colorSelected reports an accepted
    // colour.
    dialog->open();
}

void LyricsController::applyPageFont()
{
    // The size combo's text is read as the pixel size; text that is not a number gives 0, which
    // SetFont raises to 1.
    m_window->SetFont(m_page->fontName->currentText(), m_page->fontSize->currentText().toInt(),
                      m_page->bold->isChecked(), m_page->italic->isChecked(), m_page->underline->isChecked());
}

void LyricsController::applyPageColours()
{
    // The gradient index doubles as the mode: 1 and 2 are gradients in MakeTextBrush, and 0 is
    // plain colour1.
    m_window->SetTextColors(pickerColour(m_page->colours[0]), pickerColour(m_page->colours[1]),
                            pickerColour(m_page->colours[2]), m_page->gradient->currentIndex());
}

LyricFontSettings LyricsController::pageSettings() const
{
    LyricFontSettings s;
    // An empty combo reports -1; clamping keeps the saved indexes at 0 or above.
    s.family = std::max(m_page->fontName->currentIndex(), 0);
    s.size = std::max(m_page->fontSize->currentIndex(), 0);
    s.bold = m_page->bold->isChecked();
    s.italic = m_page->italic->isChecked();
    s.underline = m_page->underline->isChecked();
    for (int i = 0; i < 3; ++i)
        s.colours[size_t(i)] = pickerColour(m_page->colours[i]);
    s.gradient = std::max(m_page->gradient->currentIndex(), 0);
    return s;
}

void InstallLyrics(ClientContext& ctx, QObject* owner)
{
    // Parented to owner, which deletes it; the pointer is not kept anywhere else.
    new LyricsController(ctx, owner);
}

} // namespace lirune::client
