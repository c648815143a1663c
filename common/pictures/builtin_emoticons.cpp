/*
 * Paints each of 28 emoticons into a 32 x 32 transparent image from a face description: eye style,
 * mouth style, one extra and a skin colour. kFaces is indexed by emoticon number minus one.
 * paintEmoticon draws the shaded disc, then the extra, eyes and mouth in an order that decides
 * what covers what. Each draw helper sets its own pen and brush, because the painter carries that
 * state from one call to the next. BuiltinEmoticon paints a number on its first request and keeps
 * the image for later calls.
 */
#include "builtin_emoticons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace lirune {

namespace {

enum Eyes { Dots, Happy, Wink, Hearts, Stars, Closed, Crosses, Wide };
enum Mouth { Smile, Grin, Open, Flat, Frown, Tongue, Wavy, Small };
enum Extra { NoExtra, Blush, Tear, Sweat, Shades, Angry, Sleepy };

struct Face {
    Eyes eyes;
    Mouth mouth;
    Extra extra;
    QRgb skin;
};

constexpr QRgb kYellow = 0xFFFFC93C;
constexpr QRgb kOrange = 0xFFFFA94D;
constexpr QRgb kPink = 0xFFFFB3C6;
constexpr QRgb kBlue = 0xFF9AD0F5;
constexpr QRgb kGreen = 0xFFB5E48C;

// Entry n - 1 is emoticon n. Only numbers travel between clients, so reordering entries would
// change which face a number shows.
const Face kFaces[28] = {
    {Dots, Smile, NoExtra, kYellow},    {Happy, Grin, NoExtra, kYellow},  {Wink, Tongue, NoExtra, kYellow},
    {Hearts, Smile, Blush, kYellow},    {Stars, Open, NoExtra, kYellow},  {Happy, Smile, Blush, kPink},
    {Closed, Flat, Sleepy, kBlue},      {Dots, Frown, Tear, kBlue},       {Crosses, Open, NoExtra, kYellow},
    {Wide, Open, NoExtra, kYellow},     {Dots, Flat, Sweat, kYellow},     {Dots, Grin, Shades, kYellow},
    {Dots, Frown, Angry, kOrange},      {Happy, Tongue, Blush, kYellow},  {Wink, Smile, NoExtra, kOrange},
    {Dots, Wavy, Sweat, kGreen},        {Closed, Smile, Blush, kPink},    {Wide, Small, NoExtra, kBlue},
    {Hearts, Grin, NoExtra, kPink},     {Stars, Smile, NoExtra, kOrange}, {Closed, Frown, Tear, kBlue},
    {Crosses, Tongue, NoExtra, kGreen}, {Dots, Small, Blush, kYellow},    {Happy, Open, NoExtra, kOrange},
    {Wide, Wavy, Sweat, kGreen},        {Dots, Grin, Angry, kOrange},     {Closed, Grin, NoExtra, kYellow},
    {Wink, Grin, Shades, kYellow},
};

void drawHeart(QPainter& p, QPointF c, qreal s)
{
    QPainterPath path;
    path.moveTo(c.x(), c.y() + s * 0.9);
    path.cubicTo(c.x() - s * 1.6, c.y() - s * 0.2, c.x() - s * 0.6, c.y() - s * 1.3, c.x(), c.y() - s * 0.3);
    path.cubicTo(c.x() + s * 0.6, c.y() - s * 1.3, c.x() + s * 1.6, c.y() - s * 0.2, c.x(), c.y() + s * 0.9);
    p.fillPath(path, QColor(0xE5, 0x38, 0x4F));
}

// Ten points alternate between radius r and 0.45r, starting straight up and turning 36 degrees
// each step. y is subtracted because image y grows downward. With r = 3.4 the inner points sit
// 1.53 from the centre.
void drawStar(QPainter& p, QPointF c, qreal r)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal a = M_PI / 2 + i * M_PI / 5;
        const qreal rr = (i % 2) ? r * 0.45 : r;
        QPointF pt(c.x() + rr * std::cos(a), c.y() - rr * std::sin(a));
        i ? path.lineTo(pt) : path.moveTo(pt);
    }
    path.closeSubpath();
    p.fillPath(path, QColor(0xF5, 0x9F, 0x00));
}

void drawEyes(QPainter& p, Eyes eyes)
{
    const QColor ink(0x3A, 0x2A, 0x1A);
    // Eye centres in the 32-pixel grid; every eye style is placed around these two points.
    const QPointF l(11, 13), r(21, 13);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(ink);
    switch (eyes) {
    case Dots:
        p.drawEllipse(l, 1.8, 2.3);
        p.drawEllipse(r, 1.8, 2.3);
        break;
    case Happy:
        p.setBrush(Qt::NoBrush);
        // Qt arc angles are in sixteenths of a degree. Starting at 0 and sweeping 180 degrees
        // draws the upper half, an arch, while Closed starts at 180 for the lower half.
        p.drawArc(QRectF(8, 12, 6, 5), 0, 180 * 16);
        p.drawArc(QRectF(18, 12, 6, 5), 0, 180 * 16);
        break;
    case Wink:
        p.drawEllipse(l, 1.8, 2.3);
        p.drawLine(QPointF(18, 13), QPointF(24, 13));
        break;
    case Hearts:
        drawHeart(p, l, 2.6);
        drawHeart(p, r, 2.6);
        break;
    case Stars:
        drawStar(p, l, 3.4);
        drawStar(p, r, 3.4);
        break;
    case Closed:
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(8, 10, 6, 5), 180 * 16, 180 * 16);
        p.drawArc(QRectF(18, 10, 6, 5), 180 * 16, 180 * 16);
        break;
    case Crosses:
        for (QPointF c : {l, r}) {
            p.drawLine(c + QPointF(-2, -2), c + QPointF(2, 2));
            p.drawLine(c + QPointF(-2, 2), c + QPointF(2, -2));
        }
        break;
    case Wide:
        // The white eyeball with a thin outline comes first, then the pupil on top of it.
        p.setBrush(Qt::white);
        p.setPen(QPen(ink, 1));
        p.drawEllipse(l, 3.2, 3.6);
        p.drawEllipse(r, 3.2, 3.6);
        p.setBrush(ink);
        p.drawEllipse(l, 1.5, 1.7);
        p.drawEllipse(r, 1.5, 1.7);
        break;
    }
}

void drawMouth(QPainter& p, Mouth mouth)
{
    const QColor ink(0x3A, 0x2A, 0x1A);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    switch (mouth) {
    case Smile:
        // From 200 to 340 degrees is the lower part of the ellipse: a curve opening upward.
        p.drawArc(QRectF(10, 14, 12, 8), 200 * 16, 140 * 16);
        break;
    case Grin: {
        QPainterPath path;
        path.moveTo(9.5, 18);
        path.lineTo(22.5, 18);
        // A flat upper lip at y 18 is closed by a curve below it and filled dark. A white strip
        // just under the lip gives the teeth.
        path.cubicTo(22, 25, 10, 25, 9.5, 18);
        p.setBrush(QColor(0x7A, 0x2E, 0x1E));
        p.drawPath(path);
        p.fillRect(QRectF(11, 18.6, 10, 2), Qt::white);
        break;
    }
    case Open:
        p.setBrush(QColor(0x7A, 0x2E, 0x1E));
        p.drawEllipse(QPointF(16, 21), 3, 3.4);
        break;
    case Flat:
        p.drawLine(QPointF(11.5, 21), QPointF(20.5, 21));
        break;
    case Frown:
        // 30 to 150 degrees is the upper part of an ellipse set lower down, a curve opening
        // downward.
        p.drawArc(QRectF(10.5, 19.5, 11, 7), 30 * 16, 120 * 16);
        break;
    case Tongue:
        p.drawArc(QRectF(10, 14, 12, 8), 200 * 16, 140 * 16);
        // The tongue is drawn without an outline over the smile's right side.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xF0, 0x5A, 0x6E));
        p.drawEllipse(QPointF(18, 22.5), 2.6, 2.8);
        break;
    case Wavy: {
        QPainterPath path;
        path.moveTo(10, 21);
        path.cubicTo(12, 18.5, 14, 23.5, 16, 21);
        path.cubicTo(18, 18.5, 20, 23.5, 22, 21);
        p.drawPath(path);
        break;
    }
    case Small:
        p.setBrush(ink);
        p.drawEllipse(QPointF(16, 21.5), 1.4, 1.2);
        break;
    }
}

// A drop hanging from `tip`, `length` long.
void drawDrop(QPainter& p, QPointF tip, qreal length, QColor colour)
{
    QPainterPath drop;
    drop.moveTo(tip);
    // Both halves bulge 2.5 pixels sideways near 65 % of the length and meet at the bottom, tip.y
    // + length.
    drop.cubicTo(tip.x() - 2.5, tip.y() + length * 0.65, tip.x() - 2, tip.y() + length, tip.x(), tip.y() + length);
    drop.cubicTo(tip.x() + 2, tip.y() + length, tip.x() + 2.5, tip.y() + length * 0.65, tip.x(), tip.y());
    p.fillPath(drop, colour);
}

void drawExtra(QPainter& p, Extra extra)
{
    switch (extra) {
    case NoExtra:
        break;
    case Blush:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF, 0x6F, 0x91, 110));
        p.drawEllipse(QPointF(7.5, 18), 2.8, 1.8);
        p.drawEllipse(QPointF(24.5, 18), 2.8, 1.8);
        break;
    case Tear:
        drawDrop(p, QPointF(22, 15), 6.5, QColor(0x4D, 0xA3, 0xFF));
        break;
    case Sweat:
        drawDrop(p, QPointF(25, 4), 7, QColor(0x6C, 0xB8, 0xFF));
        break;
    case Shades:
        p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.2));
        p.setBrush(QColor(0x20, 0x20, 0x20));
        // The lenses span x 6.5 to 14.5 and 17.5 to 25.5, covering both eye centres, with a bridge
        // between them.
        p.drawRoundedRect(QRectF(6.5, 10, 8, 5.5), 2, 2);
        p.drawRoundedRect(QRectF(17.5, 10, 8, 5.5), 2, 2);
        p.drawLine(QPointF(14.5, 12), QPointF(17.5, 12));
        break;
    case Angry:
        p.setPen(QPen(QColor(0x3A, 0x2A, 0x1A), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8.5), QPointF(13.5, 10.5));
        p.drawLine(QPointF(24, 8.5), QPointF(18.5, 10.5));
        break;
    case Sleepy:
        p.setPen(QPen(QColor(0x4A, 0x6F, 0xA5), 1.2));
        // Three strokes form a Z in the top right corner.
        p.drawLine(QPointF(23, 3), QPointF(27, 3));
        p.drawLine(QPointF(27, 3), QPointF(23, 7));
        p.drawLine(QPointF(23, 7), QPointF(27, 7));
        break;
    }
}

QImage paintEmoticon(const Face& f)
{
    QImage img(kEmoticonSize, kEmoticonSize, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient is centred up and left of the middle and is lighter there, giving a highlight.
    QRadialGradient g(QPointF(12, 10), 18);
    g.setColorAt(0, QColor(f.skin).lighter(118));
    g.setColorAt(1, QColor(f.skin));
    p.setPen(QPen(QColor(f.skin).darker(135), 1));
    p.setBrush(g);
    // A 29-pixel disc inset by 1.5 keeps its 1-pixel outline inside the 32-pixel image.
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    // Shades and Angry are held back here and drawn last so they lie over the features. Every
    // other extra goes first, under the eyes and mouth. Shades also leaves the eyes undrawn.
    drawExtra(p, f.extra == Shades || f.extra == Angry ? NoExtra : f.extra);
    if (f.extra != Shades)
        drawEyes(p, f.eyes);
    drawMouth(p, f.mouth);
    if (f.extra == Shades || f.extra == Angry)
        drawExtra(p, f.extra);
    return img;
}

} // namespace

QImage BuiltinEmoticon(int n)
{
    if (n < 1 || n > 28)
        return {};
    // Filled lazily: each number is painted on its first request, and every later call reuses that
    // image.
    static QHash<int, QImage> painted;
    auto it = painted.find(n);
    if (it == painted.end())
        it = painted.insert(n, paintEmoticon(kFaces[n - 1]));
    return *it;
}

} // namespace lirune
