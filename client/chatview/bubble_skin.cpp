/*
 * Draws a skin's body stretched to any rectangle by nine-slice scaling, and draws the pointer
 * strip beside a bubble separately.
 */
#include "bubble_skin.h"

#include <QPainter>

namespace lirune::client {

void BubbleSkin::draw(QPainter& p, const QRect& t) const
{
    if (m_image.isNull() || t.isEmpty())
        return;
    const QRect body = bodyRect();
    if (t.size() == body.size()) {
        p.drawImage(t.topLeft(), m_image, body);
        return;
    }
    // Source cuts (skin coordinates) and fixed borders: left 10, right 30,
    // top 10, bottom 10.
    const int sx[4] = {body.left(), 20, 40, body.left() + body.width()};
    const int sy[4] = {0, 10, 30, m_image.height()};
    const int left = sx[1] - sx[0], right = sx[3] - sx[2];
    const int top = sy[1] - sy[0], bottom = sy[3] - sy[2];
    const int tx[4] = {t.left(), t.left() + left, t.left() + t.width() - right, t.left() + t.width()};
    const int ty[4] = {t.top(), t.top() + top, t.top() + t.height() - bottom, t.top() + t.height()};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const QRect src(QPoint(sx[c], sy[r]), QPoint(sx[c + 1] - 1, sy[r + 1] - 1));
            const QRect dst(QPoint(tx[c], ty[r]), QPoint(tx[c + 1] - 1, ty[r + 1] - 1));
            // In a target narrower or shorter than the fixed borders, the middle slice's width or
            // height is zero or negative, and that slice is skipped.
            if (dst.width() > 0 && dst.height() > 0)
                p.drawImage(dst, m_image, src);
        }
    }
}

void BubbleSkin::drawPointer(QPainter& p, const QRect& bubble, bool ownSide) const
{
    if (m_image.isNull())
        return;
    const int h = m_image.height();
    if (ownSide)
        p.drawImage(QPoint(bubble.left() + bubble.width() - 1, bubble.top()), m_image,
                    QRect(m_image.width() - 8, 0, 8, h));
    else
        p.drawImage(QPoint(bubble.left() - 7, bubble.top()), m_image, QRect(0, 0, 8, h));
}

} // namespace lirune::client
