/*
 * Paints the server's pictures with QPainter rather than loading image files: paintNote draws a
 * beamed pair of notes scaled to a square, used in white on the round gradient icon and in grey on
 * the default cover.
 */
#include "server/gui/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace lirune::server {

namespace {

// Every offset, vertical ones too, is a fraction of the width, so r should be square; with a 64 px
// square the left head starts 14.08 px in and is 12.8 px wide.
void paintNote(QPainter& p, const QRectF& r, const QColor& color)
{
    const qreal w = r.width();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Two heads joined by a beam.
    p.drawEllipse(QRectF(r.left() + w * 0.22, r.top() + w * 0.62, w * 0.2, w * 0.15));
    p.drawEllipse(QRectF(r.left() + w * 0.56, r.top() + w * 0.55, w * 0.2, w * 0.15));
    p.drawRect(QRectF(r.left() + w * 0.38, r.top() + w * 0.25, w * 0.05, w * 0.45));
    p.drawRect(QRectF(r.left() + w * 0.72, r.top() + w * 0.18, w * 0.05, w * 0.45));
    QPainterPath beam;
    beam.moveTo(r.left() + w * 0.38, r.top() + w * 0.25);
    beam.lineTo(r.left() + w * 0.77, r.top() + w * 0.18);
    beam.lineTo(r.left() + w * 0.77, r.top() + w * 0.28);
    beam.lineTo(r.left() + w * 0.38, r.top() + w * 0.35);
    beam.closeSubpath();
    p.drawPath(beam);
}

} // namespace

QIcon serverIcon()
{
    QIcon icon;
    // One pixmap per size, so QIcon can pick a drawn size instead of scaling a single one.
    for (int size : {16, 32, 64, 128}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, size, size);
        g.setColorAt(0, QColor(0x2f, 0x80, 0xed));
        g.setColorAt(1, QColor(0x56, 0xcc, 0xf2));
        p.setBrush(g);
        p.setPen(Qt::NoPen);
        // Inset half a pixel so the antialiased rim is not cut by the pixmap's edge.
        p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
        paintNote(p, QRectF(0, 0, size, size), Qt::white);
        icon.addPixmap(pm);
    }
    return icon;
}

QPixmap defaultCover(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size);
    g.setColorAt(0, QColor(0xe8, 0xee, 0xf6));
    g.setColorAt(1, QColor(0xcf, 0xd9, 0xe6));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.08, size * 0.08);
    // The note fills the middle 80 %, e.g. on an 88 px cover a 70.4 px square starting 8.8 px in.
    paintNote(p, QRectF(size * 0.1, size * 0.1, size * 0.8, size * 0.8), QColor(0x8a, 0x9b, 0xb0));
    return pm;
}

} // namespace lirune::server
