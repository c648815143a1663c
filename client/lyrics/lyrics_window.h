#pragma once
// The desktop lyrics line: a frameless, always-on-top window with a fully
// transparent background showing one line of large anti-aliased text with an
// outline, a colour gradient and a soft shadow. The user drags it anywhere.
//
// Colours are passed as the pickers and gcsz.ini hold them: 24-bit values
// with red in the lowest byte, green in the middle and blue in the highest.
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class QPainter;
class QPainterPath;
class QBrush;

namespace lirune::client {

class LyricsSurface;

class LyricsWindow {
public:
    LyricsWindow();
    ~LyricsWindow();
    LyricsWindow(const LyricsWindow&) = delete;
    LyricsWindow& operator=(const LyricsWindow&) = delete;

    // Creates and shows the window across the bottom of the work area
    // (default: its whole width, 150 high). False when one exists already.
    bool Create(std::optional<int> width = std::nullopt, std::optional<int> height = std::nullopt);
    void Destroy();
    // Applies the drawing defaults, once.
    void InitDrawing();

    // The first of `name`, the usual Chinese families and the installed CJK
    // fonts that exists, at `size` pixels. No redraw.
    void SetFont(const QString& name, int size, bool bold, bool italic, bool underline);
    // Alpha 0 or less: no background; above 255 counts as 255.
    void SetBackground(int colour, int alpha, bool redraw);
    // No shadow unless alpha and offset are both at least 1.
    void SetShadow(int colour, int alpha, int offset, bool redraw);
    // Outline -1: none. Gradient mode 0 solid, 1 two colours, 2 three colours.
    // No redraw.
    void SetTextColors(int colour1, int colour2, int outline, int mode);
    void SetHighlightColors(int colour1, int colour2, int outline, int mode);

    void Show();
    void Hide();
    // Each value left out keeps the current one.
    void SetBounds(std::optional<int> x, std::optional<int> y, std::optional<int> width, std::optional<int> height,
                   bool noRedraw = false);
    int Width() const;
    int Height() const;
    int Top() const;
    int Left() const;
    bool Exists() const;
    void SetTopmost(bool on);
    // Pressing the left button on the line starts a move of the window.
    void SetDragMove(bool on);
    // Close requests are ignored (a session ending still closes it).
    void SetNoClose(bool on);

    // Replaces the line (percent clamped to 0..100) and redraws.
    void SetLine(const QString& text, int highlightPercent);
    void Redraw();

    // The surface as Redraw paints it: transparent where there is no text.
    QImage RenderImage() const;

    QString text() const { return m_text; }
    // The font actually obtained (family after fallback).
    const QFont& font() const { return m_font; }
    QWidget* widget() const;

    // 24-bit picker value <-> colour.
    static QColor colourFromValue(int value, int alpha = 255);
    static int valueFromColour(const QColor& colour);

private:
    struct Style {
        QColor colour1, colour2;
        std::optional<QColor> outline;
        int mode = 0;
    };
    // The line's place (its measured box) and outline path in the window.
    void textGeometry(QRectF& rect, QPainterPath& path) const;
    // Where the line (outline and shadow included) draws; empty for none.
    QRect inkRect() const;
    void PaintBackground(QPainter& painter) const;
    void PaintText(QPainter& painter) const;
    QBrush MakeTextBrush(const Style& style, const QRectF& rect) const;

    std::unique_ptr<LyricsSurface> m_surface;
    int m_width = 0;
    int m_height = 0;
    bool m_initialised = false;
    QString m_text;
    int m_highlightPercent = 0;
    Style m_textStyle;
    Style m_highlightStyle;
    std::optional<QColor> m_shadow;
    int m_shadowOffset = 0;
    QFont m_font;
    std::optional<QColor> m_background;
};

} // namespace lirune::client
