#include "picture_rules.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace lirune::client {

namespace {

// Larger photos are first brought to a size a chat bubble can use.
constexpr int kStartSide = 1280;
// Below this a picture is no longer worth sending.
constexpr int kSmallestSide = 48;
constexpr int kQualities[] = {85, 75, 65, 55, 45, 35};

QByteArray jpeg(const QImage& image, int quality)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return out;
}

// JPEG has no transparency: transparent parts become white, as they look in
// a bubble.
QImage opaque(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_RGB32);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, image);
    return flat;
}

FittedPicture shrink(const QImage& decoded)
{
    QImage image = opaque(decoded);
    if (std::max(image.width(), image.height()) > kStartSide)
        image = image.scaled(kStartSide, kStartSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    for (;;) {
        for (int quality : kQualities) {
            QByteArray bytes = jpeg(image, quality);
            if (!bytes.isEmpty() && bytes.size() <= kMaxChatPictureBytes)
                return {bytes, {}, true};
        }
        const int side = std::max(image.width(), image.height()) * 3 / 4;
        if (side < kSmallestSide || std::min(image.width(), image.height()) * 3 / 4 < 1)
            return {{}, PictureTooLargeMessage(), false};
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
}

} // namespace

QString NotAPictureMessage()
{
    return QStringLiteral("只能发送图片文件（jpg、jpeg、png）");
}

QString PictureTooLargeMessage()
{
    return QStringLiteral("图片尺寸不可以超过100kb");
}

FittedPicture FitChatPicture(const QByteArray& fileBytes)
{
    QBuffer buffer;
    buffer.setData(fileBytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QByteArray format = reader.format();
    if (fileBytes.size() <= 4 || format.isEmpty())
        return {{}, NotAPictureMessage(), false};
    if (fileBytes.size() <= kMaxChatPictureBytes)
        return {fileBytes, {}, false};
    const QImage image = reader.read();
    if (image.isNull())
        return {{}, NotAPictureMessage(), false};
    return shrink(image);
}

FittedPicture FitChatPicture(const QImage& image)
{
    if (image.isNull())
        return {{}, NotAPictureMessage(), false};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    if (!png.isEmpty() && png.size() <= kMaxChatPictureBytes)
        return {png, {}, false};
    return shrink(image);
}

} // namespace lirune::client
