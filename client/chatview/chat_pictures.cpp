/*
 * Paints the chat view's built-in pictures with QPainter into premultiplied ARGB images that start
 * transparent. Each helper builds one picture. instance builds the whole set once, on its first
 * call, as a function-local static, and after that returns a const reference to it.
 */
#include "chat_pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace lirune::client {

namespace {

// An 80 x 40 skin: a rounded body in x = 10 ... 70 and a pointer in each
// outer strip, level with a one-line text.
QImage paintSkin(QColor fill, QColor border, int radius, bool pointers)
{
    QImage img(80, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(border.isValid() ? QPen(border, 1) : Qt::NoPen);
    p.setBrush(fill);
    // Half-pixel coordinates put the one-pixel border on whole pixel rows and columns. The body
    // spans x 10.5 to 69.5, inside the cuts BubbleSkin::draw uses.
    p.drawRoundedRect(QRectF(10.5, 0.5, 59, 39), radius, radius);
    if (pointers) {
        p.setPen(Qt::NoPen);
        QPainterPath left;
        // The left pointer runs from x 8.6 beside the body, between y 12 and 24, out to a tip at x
        // 1, y 20. The right one mirrors it about the image's centre.
        left.moveTo(8.6, 12);
        left.quadTo(5, 17, 1, 20);
        left.quadTo(6, 21, 8.6, 24);
        left.closeSubpath();
        QPainterPath right;
        right.moveTo(71.4, 12);
        right.quadTo(75, 17, 79, 20);
        right.quadTo(74, 21, 71.4, 24);
        right.closeSubpath();
        p.fillPath(left, fill);
        p.fillPath(right, fill);
        if (border.isValid()) {
            p.setPen(QPen(border, 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(left);
            p.drawPath(right);
            // The strip's inner column covers the body's edge: paint it the
            // body colour so the join does not show.
            p.fillRect(QRectF(7, 12.5, 1.6, 11), fill);
            p.fillRect(QRectF(71.4, 12.5, 1.6, 11), fill);
        }
    }
    return img;
}

QImage paintThumbnail()
{
    QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE8, 0xEE, 0xF6));
    p.drawRoundedRect(QRectF(0, 0, 40, 40), 6, 6);
    // Two chain links.
    p.setPen(QPen(QColor(0x5B, 0x7D, 0xB1), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The picture is centred and turned 45 degrees. The two 14-pixel rounded rectangles overlap by
    // two pixels, so they interlock.
    p.translate(20, 20);
    p.rotate(-45);
    p.drawRoundedRect(QRectF(-13, -5, 14, 10), 5, 5);
    p.drawRoundedRect(QRectF(-1, -5, 14, 10), 5, 5);
    return img;
}

// A slate square with a quaver, as the now-playing cover's placeholder.
QImage paintCoverPlaceholder(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // All coordinates are fractions of the size, so the placeholder scales to any size.
    const qreal s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE2, 0xE8, 0xF0));
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.08, s * 0.08);
    const QColor ink(0x94, 0xA3, 0xB8);
    p.setBrush(ink);
    p.drawEllipse(QPointF(s * 0.40, s * 0.66), s * 0.11, s * 0.085);
    p.drawRect(QRectF(s * 0.48, s * 0.26, s * 0.035, s * 0.41));
    QPainterPath flag;
    flag.moveTo(s * 0.48, s * 0.26);
    flag.cubicTo(s * 0.56, s * 0.30, s * 0.66, s * 0.34, s * 0.62, s * 0.48);
    flag.cubicTo(s * 0.60, s * 0.40, s * 0.56, s * 0.37, s * 0.515, s * 0.36);
    flag.closeSubpath();
    p.drawPath(flag);
    return img;
}

} // namespace

QImage PaintDefaultAvatar(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QLinearGradient bg(0, 0, 0, s);
    bg.setColorAt(0, QColor(0xC7, 0xD2, 0xE0));
    bg.setColorAt(1, QColor(0x9F, 0xAE, 0xC4));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.2, s * 0.2);
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawEllipse(QPointF(s / 2, s * 0.38), s * 0.17, s * 0.17);
    QPainterPath body;
    // The shoulders' ellipse reaches below the bottom edge, with centre 0.92 and radius 0.27 of
    // the size. It is cut off by the square clip.
    body.addEllipse(QPointF(s / 2, s * 0.92), s * 0.32, s * 0.27);
    p.setClipRect(QRectF(0, 0, s, s));
    p.drawPath(body);
    return img;
}

const ChatPictures& ChatPictures::instance()
{
    // Built by an immediately invoked lambda. C++ initialises a static local once, even when the
    // first calls come at the same time.
    static const ChatPictures pictures = [] {
        ChatPictures c;
        // Notices use a skin with no border and no pointers.
        c.systemSkin = BubbleSkin(paintSkin(QColor(0xA9, 0xB3, 0xC1), QColor(), 10, false), Qt::white);
        const BubbleSkin others(paintSkin(QColor(0xF1, 0xF3, 0xF6), QColor(0xDD, 0xE2, 0xE9), 8, true), Qt::black);
        const BubbleSkin own(paintSkin(QColor(0xCF, 0xE4, 0xFF), QColor(0xB3, 0xD1, 0xF7), 8, true), Qt::black);
        // Index 0 is the skin for others. Indexes 1 and 2 hold copies of the same own-side skin,
        // so own text and own pictures look alike.
        c.skins = {others, own, own};
        c.defaultAvatar = PaintDefaultAvatar(40);
        c.defaultThumbnail = paintThumbnail();
        c.coverPlaceholder = paintCoverPlaceholder(120);
        return c;
    }();
    return pictures;
}

} // namespace lirune::client
