#pragma once
// What a picture must be to travel in a chat message: at most 104857 bytes
// (just under 0.1 MiB) in a format every client reads. A larger picture is
// scaled down and re-encoded as JPEG until it fits.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace lirune::client {

inline constexpr qsizetype kMaxChatPictureBytes = 104857;

struct FittedPicture {
    QByteArray bytes; // what to send; empty when refused
    QString error;    // the message to show when refused
    bool reencoded = false;
};

// A picture file's bytes as they will be sent: as they are when small
// enough, else decoded scaled down and re-encoded, whatever the picture's
// pixel count; refused with a message when they are not a picture or cannot
// be made small enough.
FittedPicture FitChatPicture(const QByteArray& fileBytes);
// A picture file as it will be sent; a file over 64 MB is refused as too
// large without being read. Slow for a large photo: call it on a worker.
FittedPicture FitChatPictureFile(const QString& path);
// A picture from the clipboard: PNG when that fits, else as above.
FittedPicture FitChatPicture(const QImage& image);

// The message for bytes that are no picture.
QString NotAPictureMessage();
// The message for a picture that cannot be made small enough.
QString PictureTooLargeMessage();

} // namespace lirune::client
