#include "avatar_circle.h"

#include <QLabel>
#include <QPainter>

namespace lirune::client {

QImage CircularPicture(const QImage& picture)
{
    if (picture.isNull())
        return {};
    const int s = std::min(picture.width(), picture.height());
    QImage out(s, s, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The brush's origin is the picture's top-left, so the top-left square
    // shows inside the circle.
    p.setBrush(QBrush(picture));
    p.drawEllipse(QRect(0, 0, s, s));
    return out;
}

void MakeAvatarCircular(QLabel* avatarBox)
{
    if (!avatarBox)
        return;
    const QPixmap current = avatarBox->pixmap();
    if (current.isNull())
        return;
    avatarBox->setPixmap(QPixmap::fromImage(CircularPicture(current.toImage())));
}

} // namespace lirune::client
