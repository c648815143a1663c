#pragma once
// Pictures read no larger than they will be shown. The reader is told the
// size it should give before it decodes, so a JPEG of any pixel count is
// decoded at a fraction of its size and never meets Qt's allocation limit;
// formats that cannot decode scaled are read whole (within a raised limit)
// and scaled after. Meant for worker threads: a large photo takes a while.
#include <QByteArray>
#include <QImage>
#include <QSize>

class QIODevice;

namespace lirune::client {

struct ReadPicture {
    QImage image;      // null when the bytes are no picture this client reads
    QSize natural;     // the picture's own size, as its header says
    QByteArray format; // "jpeg", "png", ...
};

// The picture of `device` (or `bytes`), scaled down to fit `maxSide` on
// both sides when it is larger, its shape kept; 0 keeps the natural size.
ReadPicture ReadScaledPicture(QIODevice* device, int maxSide);
ReadPicture ReadScaledPicture(const QByteArray& bytes, int maxSide);

// Encodes a picture in `format` ("PNG", "JPEG") at `quality` (-1: default).
QByteArray EncodePicture(const QImage& image, const char* format, int quality = -1);

} // namespace lirune::client
