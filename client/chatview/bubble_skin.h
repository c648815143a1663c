#pragma once
// A speech-bubble skin: a picture whose body (x = 10 ... width - 10) is drawn
// in nine slices into a bubble of any size, and whose outer 8 columns on each
// side are the pointer strips toward the avatar.
#include <QColor>
#include <QImage>

class QPainter;

namespace lirune::client {

class BubbleSkin {
public:
    BubbleSkin() = default;
    BubbleSkin(QImage image, QColor textColor) : m_image(std::move(image)), m_textColor(textColor) {}

    const QImage& image() const { return m_image; }
    QColor textColor() const { return m_textColor; }
    // The body area: 60 x 40 for an 80 x 40 skin, also the smallest bubble.
    QRect bodyRect() const { return QRect(10, 0, m_image.width() - 20, m_image.height()); }

    // The body into `target`: copied unscaled when the sizes match, else in
    // nine slices (cuts at x = 20, 40 and y = 10, 30 of the skin).
    void draw(QPainter& painter, const QRect& target) const;
    // The pointer strip beside `bubble`: the left 8 columns at bubble left - 7
    // for others, the right 8 columns at bubble right - 1 for the own side.
    void drawPointer(QPainter& painter, const QRect& bubble, bool ownSide) const;

private:
    QImage m_image;
    QColor m_textColor;
};

} // namespace lirune::client
