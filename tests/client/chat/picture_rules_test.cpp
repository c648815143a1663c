// The chat picture rules: what is sent as it is, what is scaled down to fit,
// and what is refused with a clear text.
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include "picture_rules.h"

using namespace lirune::client;

namespace {

QByteArray encode(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    // JPEG is written at quality 95; -1 leaves PNG and any other format at Qt's default setting.
    image.save(&b, format, format == QByteArray("JPEG") ? 95 : -1);
    return out;
}

// A photo-like picture that compresses badly: noise over a gradient.
QImage noisyPhoto(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    // A fixed seed of 42 gives the same pixels, and so the same encoded sizes, on every run.
    QRandomGenerator random(42);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(
                x, y,
                qRgb((x * 255 / w + int(random.bounded(60))) % 256, (y * 255 / h) % 256, int(random.bounded(256))));
    return img;
}

// A small PNG padded with bytes after its end to exactly `size` bytes (still a
// PNG to every reader).
QByteArray paddedPng(qsizetype size)
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray png = encode(img, "PNG");
    // Zero bytes go after the PNG's end, so `size` must be at least the encoded size. For example,
    // a 300-byte encoding with size 104857 gets 104557 zeros.
    png.append(QByteArray(size - png.size(), '\0'));
    return png;
}

} // namespace

TEST(PictureRules, SmallPicturesGoAsTheyAreLargeOnesAreMadeToFit)
{
    const QImage photo = noisyPhoto(2400, 1600);
    struct Case {
        const char* what;
        QByteArray bytes;
        bool asIs;
    };
    // The two padded cases bracket the limit: 104857 bytes passes unchanged, while one byte more
    // must be re-encoded.
    const Case cases[] = {
        {"small png", encode(noisyPhoto(60, 40), "PNG"), true},
        {"exactly 104857 bytes", paddedPng(104857), true},
        {"one byte more", paddedPng(104858), false},
        {"a large photo", encode(photo, "JPEG"), false},
        {"a large png with transparency", encode(noisyPhoto(900, 900).convertToFormat(QImage::Format_ARGB32), "PNG"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FittedPicture fitted = FitChatPicture(c.bytes);
        ASSERT_FALSE(fitted.bytes.isEmpty()) << fitted.error.toStdString();
        EXPECT_TRUE(fitted.error.isEmpty());
        // Whichever way a picture goes, the result must fit under kMaxChatPictureBytes.
        EXPECT_LE(fitted.bytes.size(), kMaxChatPictureBytes);
        if (c.asIs) {
            // An as-is picture comes back byte for byte, with no re-encoding.
            EXPECT_EQ(fitted.bytes, c.bytes);
            continue;
        }
        EXPECT_TRUE(fitted.reencoded);
        // Re-encoded output must decode as JPEG, even when the input was a PNG with an alpha
        // channel.
        const QImage out = QImage::fromData(fitted.bytes, "JPEG");
        ASSERT_FALSE(out.isNull());
        const QImage in = QImage::fromData(c.bytes);
        // The shape stays; only the size goes down.
        EXPECT_NEAR(double(out.width()) / out.height(), double(in.width()) / in.height(), 0.02);
        EXPECT_LE(out.width(), in.width());
    }
    // Shrinking the 2400x1600 photo must not go below 200 pixels of width.
    EXPECT_GE(QImage::fromData(FitChatPicture(encode(photo, "JPEG")).bytes).width(), 200)
        << "a photo stays big enough to see";
}

TEST(PictureRules, WhatIsNoPictureIsRefusedWithAClearText)
{
    // The inputs are empty bytes, four ASCII letters, a repeated plain-text sentence, and a PNG
    // signature followed by 200000 bytes of filler that no reader can decode.
    const QByteArray notPictures[] = {QByteArray(), QByteArray("abcd"),
                                      QByteArray("这是一个文本文件，不是图片。").repeated(10),
                                      QByteArray("\x89PNG\r\n\x1A\n").append(QByteArray(200000, 'x'))};
    for (const QByteArray& bytes : notPictures) {
        const FittedPicture fitted = FitChatPicture(bytes);
        EXPECT_TRUE(fitted.bytes.isEmpty());
        EXPECT_EQ(fitted.error, NotAPictureMessage());
    }
    // The QImage overload refuses a null image with the same text.
    EXPECT_EQ(FitChatPicture(QImage()).error, NotAPictureMessage());
}

TEST(PictureRules, ClipboardPicturesTravelAsPngWhenSmall)
{
    QImage small(64, 48, QImage::Format_ARGB32);
    small.fill(Qt::blue);
    const FittedPicture fitted = FitChatPicture(small);
    // A small clipboard image comes back as PNG bytes that decode to the same 64x48 size.
    EXPECT_EQ(QImage::fromData(fitted.bytes, "PNG").size(), small.size());
    const FittedPicture big = FitChatPicture(noisyPhoto(1800, 1200));
    // A large noisy image cannot go as PNG and is re-encoded to fit the limit.
    EXPECT_TRUE(big.reencoded);
    EXPECT_LE(big.bytes.size(), kMaxChatPictureBytes);
}
