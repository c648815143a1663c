/*
 * Draws one lyric line into an offscreen image and hands it to a LyricsSurface. The font,
 * background, shadow and two colour styles (normal and highlight) are state that each setter
 * updates. Redraw renders the whole image from that state and masks the window to the drawn area,
 * so the rest of the window takes no clicks. Create must come first: before it, Show, Hide,
 * SetBounds, SetDragMove and Redraw do nothing, though the setters still record their values. A
 * highlight percentage draws the text a second time in the highlight style, clipped from the left.
 */
#include "lyrics_window.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>
#include <vector>

#include "lyrics_surface.h"

namespace lirune::client {

namespace {

// Tried after the chosen family, in this order.
const QStringList kFallbackFamilies = {QStringLiteral("微软雅黑"), QStringLiteral("楷体"), QStringLiteral("黑体"),
                                       QStringLiteral("宋体")};
// Installed CJK families tried before the Latin-only last resort, so a line
// never shows as empty boxes.
const QStringList kCjkFamilies = {QStringLiteral("Noto Sans CJK SC"),   QStringLiteral("Noto Serif CJK SC"),
                                  QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Micro Hei"),
                                  QStringLiteral("WenQuanYi Zen Hei"),  QStringLiteral("Droid Sans Fallback")};

// Semicolon-separated names in wanted are tried first, then the fixed lists, then Tahoma; "Foo;黑体"
// picks 黑体 when Foo is missing. If nothing matches, the family may come back empty.
QString firstInstalledFamily(const QString& wanted)
{
    QStringList candidates = wanted.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    candidates += kFallbackFamilies;
    candidates += kCjkFamilies;
    candidates += QStringLiteral("Tahoma");
    for (const QString& family : candidates)
        if (QFontDatabase::hasFamily(family))
            return family;
    // Any family that writes Chinese, else whatever the system offers.
    const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    return chinese.isEmpty() ? QString() : chinese.first();
}

// The shadow: the path's coverage softened by a 3x3 box and then coloured.
// Working on one byte per pixel keeps a line's shadow cheap.
QImage softShadow(const QPainterPath& path, QSize size, const QColor& colour)
{
    // Alpha8 keeps one coverage byte per pixel; the fill to 0 is needed because a new QImage's
    // bytes are not initialised.
    QImage cover(size, QImage::Format_Alpha8);
    cover.fill(0);
    QPainter p(&cover);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(path, Qt::black);
    p.end();

    const int w = size.width(), h = size.height();
    // Horizontal pass: each pixel sums itself and its two neighbours, with the border pixel
    // repeated at the edges, so a row value lies in 0..765.
    std::vector<int> across(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar* in = cover.constScanLine(y);
        int* out = &across[size_t(y) * size_t(w)];
        for (int x = 0; x < w; ++x)
            out[x] = in[std::max(x - 1, 0)] + in[x] + in[std::min(x + 1, w - 1)];
    }
    const QRgb tint = qPremultiply(colour.rgba());
    QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
    // A vertical pass over the row sums completes the 3x3 box; shadow needs no fill because every
    // pixel is written.
    for (int y = 0; y < h; ++y) {
        const int* up = &across[size_t(std::max(y - 1, 0)) * size_t(w)];
        const int* mid = &across[size_t(y) * size_t(w)];
        const int* down = &across[size_t(std::min(y + 1, h - 1)) * size_t(w)];
        QRgb* out = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int k = up[x] + mid[x] + down[x]; // 0 .. 9 * 255
            // Dividing by 2295, the largest possible sum, scales the premultiplied tint by the
            // covered fraction. A fully covered 3x3 block gives the tint itself, and one fully
            // covered pixel alone gives a ninth of it.
            out[x] =
                qRgba(qRed(tint) * k / 2295, qGreen(tint) * k / 2295, qBlue(tint) * k / 2295, qAlpha(tint) * k / 2295);
        }
    }
    return shadow;
}

} // namespace

LyricsWindow::LyricsWindow() = default;

LyricsWindow::~LyricsWindow() = default;

QColor LyricsWindow::colourFromValue(int value, int alpha)
{
    // Values are 24-bit with red in the low byte: 0x0000FF is red and 0xFF0000 is blue. Higher
    // bits are ignored and alpha is clamped to 0..255.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF, std::clamp(alpha, 0, 255));
}

int LyricsWindow::valueFromColour(const QColor& colour)
{
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

bool LyricsWindow::Create(std::optional<int> width, std::optional<int> height)
{
    // A second Create is refused and returns false, leaving the existing surface in place.
    if (Exists())
        return false;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a 1024x768 area is assumed.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    m_width = std::max(width.value_or(area.width()), 1);
    m_height = std::max(height.value_or(150), 1);
    m_surface = std::make_unique<LyricsSurface>();
    // The window is centred horizontally and sits on the bottom of the available area: for a
    // 1920x1040 area at the origin with the default size, it spans (0, 890) to the right edge and
    // is 150 pixels tall.
    m_surface->setGeometry(area.left() + (area.width() - m_width) / 2, area.top() + area.height() - m_height, m_width,
                           m_height);
    // InitDrawing runs once per object, so a Create after Destroy keeps the styles already set.
    InitDrawing();
    m_surface->show();
    // Called only now because SetDragMove does nothing until the surface exists.
    SetDragMove(true);
    return true;
}

void LyricsWindow::Destroy()
{
    // Resetting deletes the widget, so later calls see Exists() as false.
    m_surface.reset();
}

void LyricsWindow::InitDrawing()
{
    if (m_initialised)
        return;
    m_initialised = true;
    // Defaults are 50 px bold, no background, and a shadow of alpha 150 offset by 2. The setters
    // do not redraw here because nothing is drawn yet.
    SetFont(QString(), 50, true, false, false);
    SetBackground(0, 0, false);
    SetShadow(0, 150, 2, false);
    SetTextColors(65251, 45363, 0, 1);
    SetHighlightColors(1344510, 65535, 0, 1);
}

void LyricsWindow::SetFont(const QString& name, int size, bool bold, bool italic, bool underline)
{
    QFont font(firstInstalledFamily(name));
    font.setPixelSize(std::max(size, 1));
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setStyleStrategy(QFont::PreferAntialias);
    // Keep what was actually obtained.
    const QFontInfo info(font);
    // QFontInfo reports the family the font database actually matched, so m_font names that family
    // rather than the one requested.
    font.setFamily(info.family());
    m_font = font;
}

void LyricsWindow::SetBackground(int colour, int alpha, bool redraw)
{
    // An alpha of 0 or below means no background, which also brings the click-through mask back in
    // Redraw.
    if (alpha <= 0)
        m_background.reset();
    else
        m_background = colourFromValue(colour, std::min(alpha, 255));
    if (redraw && Exists())
        Redraw();
}

void LyricsWindow::SetShadow(int colour, int alpha, int offset, bool redraw)
{
    offset = std::max(offset, 0);
    // A shadow needs both alpha and offset of at least 1; otherwise it is off, and inkRect and
    // PaintText skip it.
    if (alpha >= 1 && offset >= 1) {
        m_shadow = colourFromValue(colour, std::min(alpha, 255));
        m_shadowOffset = offset;
    } else {
        m_shadow.reset();
        m_shadowOffset = 0;
    }
    if (redraw && Exists())
        Redraw();
}

void LyricsWindow::SetTextColors(int colour1, int colour2, int outline, int mode)
{
    // An outline of -1 means no outline, while any other value, 0 included, is drawn. This and
    // SetHighlightColors only store the style and do not redraw.
    m_textStyle = {colourFromValue(colour1), colourFromValue(colour2),
                   outline == -1 ? std::nullopt : std::optional<QColor>(colourFromValue(outline)), mode};
}

void LyricsWindow::SetHighlightColors(int colour1, int colour2, int outline, int mode)
{
    m_highlightStyle = {colourFromValue(colour1), colourFromValue(colour2),
                        outline == -1 ? std::nullopt : std::optional<QColor>(colourFromValue(outline)), mode};
}

void LyricsWindow::Show()
{
    if (Exists())
        m_surface->show();
}

void LyricsWindow::Hide()
{
    if (Exists())
        m_surface->hide();
}

void LyricsWindow::SetBounds(std::optional<int> x, std::optional<int> y, std::optional<int> width,
                             std::optional<int> height, bool noRedraw)
{
    if (!Exists())
        return;
    const QRect g = m_surface->geometry();
    m_width = std::max(width.value_or(g.width()), 1);
    m_height = std::max(height.value_or(g.height()), 1);
    m_surface->setGeometry(x.value_or(g.x()), y.value_or(g.y()), m_width, m_height);
    if (!noRedraw)
        Redraw();
}

int LyricsWindow::Width() const
{
    return Exists() ? m_surface->width() : 0;
}

int LyricsWindow::Height() const
{
    return Exists() ? m_surface->height() : 0;
}

int LyricsWindow::Top() const
{
    return Exists() ? m_surface->y() : 0;
}

int LyricsWindow::Left() const
{
    return Exists() ? m_surface->x() : 0;
}

bool LyricsWindow::Exists() const
{
    return m_surface != nullptr;
}

QWidget* LyricsWindow::widget() const
{
    return m_surface.get();
}

void LyricsWindow::SetTopmost(bool on)
{
    if (!Exists())
        return;
    const bool visible = m_surface->isVisible();
    m_surface->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible)
        m_surface->show(); // changing a flag hides the window
}

void LyricsWindow::SetDragMove(bool on)
{
    if (Exists())
        m_surface->setDragMove(on);
}

void LyricsWindow::SetNoClose(bool on)
{
    if (Exists())
        m_surface->setNoClose(on);
}

void LyricsWindow::SetLine(const QString& text, int highlightPercent)
{
    // The value is clamped before the comparison, so 150 and 100 count as the same highlight. The
    // early return also needs a surface that already holds an image, so the first line after
    // Create is always drawn.
    highlightPercent = std::clamp(highlightPercent, 0, 100);
    // The server repeats the current line ten times a second.
    if (text == m_text && highlightPercent == m_highlightPercent && Exists() && !m_surface->image().isNull())
        return;
    m_text = text;
    m_highlightPercent = highlightPercent;
    Redraw();
}

void LyricsWindow::Redraw()
{
    if (!Exists())
        return;
    m_surface->setImage(RenderImage());
    // The window spans the bottom of the screen over other programs: only
    // what is drawn takes the pointer, the transparent rest lets clicks
    // through. (An empty mask would mean no mask, so an empty line keeps one
    // pixel.)
    const QRect ink = inkRect();
    // A background fills the whole window, so no mask is set and the entire window takes clicks.
    const QRegion mask = m_background ? QRegion() : ink.isEmpty() ? QRegion(0, 0, 1, 1) : QRegion(ink);
    // The mask is set only when it changes, since SetLine redraws often.
    if (mask != m_surface->mask())
        m_surface->setMask(mask);
}

void LyricsWindow::textGeometry(QRectF& rect, QPainterPath& path) const
{
    const QFontMetricsF metrics(m_font);
    const qreal w = metrics.horizontalAdvance(m_text);
    const qreal h = metrics.height();
    // The text's advance width and line height are centred in the window: a 400-wide, 60-high line
    // in a 1920x150 window starts at (760, 45).
    rect = QRectF((m_width - w) / 2, (m_height - h) / 2, w, h);
    path = QPainterPath();
    // addText takes the baseline, so the ascent is added to the top.
    path.addText(QPointF(rect.left(), rect.top() + metrics.ascent()), m_font, m_text);
}

QRect LyricsWindow::inkRect() const
{
    if (m_text.isEmpty())
        return {};
    QRectF rect;
    QPainterPath path;
    textGeometry(rect, path);
    // The union with the path's bounds covers glyphs that overhang their advance, and the result
    // is clipped to the window.
    QRectF ink = rect | path.boundingRect();
    if (m_shadow)
        ink |= ink.translated(m_shadowOffset, m_shadowOffset);
    // The outline's half pen and the shadow's blur reach a little further.
    return ink.toAlignedRect().adjusted(-3, -3, 3, 3) & QRect(0, 0, m_width, m_height);
}

QImage LyricsWindow::RenderImage() const
{
    QImage surface(std::max(m_width, 1), std::max(m_height, 1), QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::transparent);
    QPainter painter(&surface);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    PaintBackground(painter);
    PaintText(painter);
    return surface;
}

void LyricsWindow::PaintBackground(QPainter& painter) const
{
    if (m_background)
        painter.fillRect(QRect(0, 0, m_width, m_height), *m_background);
}

void LyricsWindow::PaintText(QPainter& painter) const
{
    if (m_text.isEmpty())
        return;
    QRectF rect;
    QPainterPath path;
    textGeometry(rect, path);
    const qreal w = rect.width();

    if (m_shadow) {
        // Drawn and softened only where the shadow falls.
        const QPainterPath moved = path.translated(m_shadowOffset, m_shadowOffset);
        // A 2-pixel margin leaves room for the blur's one-pixel spread, and clipping to the image
        // keeps the shadow buffer no larger than the visible part.
        const QRect area = moved.boundingRect().toAlignedRect().adjusted(-2, -2, 2, 2) &
                           QRect(0, 0, painter.device()->width(), painter.device()->height());
        if (!area.isEmpty())
            painter.drawImage(area.topLeft(), softShadow(moved.translated(-area.topLeft()), area.size(), *m_shadow));
    }
    // The outline is stroked first with a 1-pixel pen, so the fill then covers its inner half.
    if (m_textStyle.outline)
        painter.strokePath(path, QPen(*m_textStyle.outline, 1));
    painter.fillPath(path, MakeTextBrush(m_textStyle, rect));

    if (m_highlightPercent > 0) {
        painter.save();
        // Below 100, only the left part of the text is redrawn, in proportion to its advance
        // width: at 25 with a 400-wide line, the first 100 pixels.
        if (m_highlightPercent < 100)
            painter.setClipRect(QRectF(rect.left(), 0, w * m_highlightPercent / 100, m_height));
        if (m_highlightStyle.outline)
            painter.strokePath(path, QPen(*m_highlightStyle.outline, 1));
        painter.fillPath(path, MakeTextBrush(m_highlightStyle, rect));
        painter.restore();
    }
}

QBrush LyricsWindow::MakeTextBrush(const Style& style, const QRectF& rect) const
{
    // Modes other than 1 and 2 draw the first colour only.
    if (style.mode != 1 && style.mode != 2)
        return QBrush(style.colour1);
    // Two colours: top to bottom. Three: to the middle, then mirrored back.
    const qreal end = style.mode == 1 ? rect.bottom() : rect.top() + rect.height() / 2;
    // The gradient runs vertically only, so every column of the text gets the same colours; in
    // mode 2, ReflectSpread brings colour1 back at the bottom.
    QLinearGradient gradient(QPointF(0, rect.top()), QPointF(0, end));
    gradient.setColorAt(0, style.colour1);
    gradient.setColorAt(1, style.colour2);
    gradient.setSpread(QGradient::ReflectSpread);
    return QBrush(gradient);
}

} // namespace lirune::client
