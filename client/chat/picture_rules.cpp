#include "picture_rules.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include "picture_reading.h"

namespace lirune::client {

namespace {

// Larger photos are first brought to a size a chat bubble can use.
constexpr int kStartSide = 1280;
// Files larger than this are not even read: no picture that big can be made
// to fit a chat message in reasonable time.
constexpr qint64 kMaxPictureFileBytes = 64 * 1024 * 1024;
// Below this a picture is no longer worth sending.
constexpr int kSmallestSide = 48;
constexpr int kQualities[] = {85, 75, 65, 55, 45, 35};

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
            QByteArray bytes = EncodePicture(image, "JPEG", quality);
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
    if (fileBytes.size() <= 4)
        return {{}, NotAPictureMessage(), false};
    if (fileBytes.size() <= kMaxChatPictureBytes) {
        // Sent as they are, in a format every client reads.
        QBuffer buffer;
        buffer.setData(fileBytes);
        buffer.open(QIODevice::ReadOnly);
        if (QImageReader::imageFormat(&buffer).isEmpty())
            return {{}, NotAPictureMessage(), false};
        return {fileBytes, {}, false};
    }
    // Decoded no larger than the first size tried, whatever its pixel count.
    const ReadPicture read = ReadScaledPicture(fileBytes, kStartSide);
    if (read.image.isNull())
        return {{}, NotAPictureMessage(), false};
    return shrink(read.image);
}

FittedPicture FitChatPictureFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, NotAPictureMessage(), false};
    if (file.size() > kMaxPictureFileBytes)
        return {{}, PictureTooLargeMessage(), false};
    return FitChatPicture(file.readAll());
}

FittedPicture FitChatPicture(const QImage& image)
{
    if (image.isNull())
        return {{}, NotAPictureMessage(), false};
    const QByteArray png = EncodePicture(image, "PNG");
    if (!png.isEmpty() && png.size() <= kMaxChatPictureBytes)
        return {png, {}, false};
    return shrink(image);
}

} // namespace lirune::client
