/*
 * Builds ChatImage handles. Each factory sets the source, the payload that source needs and a key
 * that starts with the source kind, so keys of different kinds never collide and equal payloads
 * share one cache entry.
 */
#include "chat_image.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>

namespace lirune::client {

ChatImage ChatImage::fromUrl(const QString& url)
{
    if (url.isEmpty())
        return {};
    return fromReference(Source::Url, QStringLiteral("url:"), url);
}

ChatImage ChatImage::fromCover(const QString& songId)
{
    return fromReference(Source::Cover, QStringLiteral("cover:"), songId);
}

ChatImage ChatImage::fromReference(Source source, const QString& keyPrefix, const QString& reference)
{
    ChatImage h;
    h.m_source = source;
    h.m_reference = reference;
    h.m_key = keyPrefix + reference;
    return h;
}

ChatImage ChatImage::fromImage(const QImage& image)
{
    ChatImage h;
    if (image.isNull())
        return h;
    h.m_source = Source::Pixels;
    h.m_pixels = image;
    // The QImage cacheKey() names this image's data, so copies of one QImage made through this
    // factory get the same key.
    h.m_key = QStringLiteral("pixels:%1").arg(image.cacheKey());
    return h;
}

ChatImage MakeChatImage(const QByteArray& bytes)
{
    ChatImage h;
    if (bytes.size() <= 4)
        return h;
    // Only the header is read here; the cache decodes on a worker thread.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return h;
    h.m_source = ChatImage::Source::Bytes;
    h.m_bytes = bytes;
    // The key is the SHA-1 of the bytes, so the same picture sent twice maps to one cache entry.
    h.m_key = QStringLiteral("bytes:") +
              QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    return h;
}

} // namespace lirune::client
