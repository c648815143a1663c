#include "picture_reading.h"

#include <QBuffer>
#include <QImageReader>

namespace lirune::client {

namespace {

// Qt refuses to allocate more than this for one decoded picture (128 MB by
// default: a 32-megapixel photo). Formats that decode scaled never need it;
// a large PNG is read whole first, so the limit is raised once, for every
// reader of the process, to about 130 megapixels.
constexpr int kAllocationLimitMb = 512;

void raiseAllocationLimit()
{
    static const bool raised = [] {
        if (QImageReader::allocationLimit() < kAllocationLimitMb)
            QImageReader::setAllocationLimit(kAllocationLimitMb);
        return true;
    }();
    (void)raised;
}

} // namespace

ReadPicture ReadScaledPicture(QIODevice* device, int maxSide)
{
    raiseAllocationLimit();
    ReadPicture out;
    QImageReader reader(device);
    reader.setAutoTransform(true);
    out.format = reader.format();
    if (out.format.isEmpty())
        return out;
    out.natural = reader.size();
    if (maxSide > 0 && out.natural.isValid() &&
        (out.natural.width() > maxSide || out.natural.height() > maxSide)) {
        QSize scaled = out.natural.scaled(maxSide, maxSide, Qt::KeepAspectRatio);
        reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
    }
    out.image = reader.read();
    if (out.image.isNull()) {
        out.natural = QSize();
        return out;
    }
    if (!out.natural.isValid())
        out.natural = out.image.size();
    // The header gives the size as stored; a photo turned upright by its
    // orientation tag shows with the sides swapped.
    else if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        out.natural.transpose();
    // A reader that ignored the scaled size, or a size unknown from the header.
    if (maxSide > 0 && (out.image.width() > maxSide || out.image.height() > maxSide))
        out.image = out.image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return out;
}

ReadPicture ReadScaledPicture(const QByteArray& bytes, int maxSide)
{
    QByteArray copy = bytes; // QBuffer needs a non-const array; this shares the data
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return ReadScaledPicture(&buffer, maxSide);
}

QByteArray EncodePicture(const QImage& image, const char* format, int quality)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return out;
}

} // namespace lirune::client
