#include "image_cache.h"

#include "picture_reading.h"
#include "web_tasks.h"

namespace lirune::client {

namespace {

// Failed loads are not tried again for this long, so a dead avatar address
// costs one request per half minute, not one per repaint.
constexpr int kRetryMs = 30000;

struct Decoded {
    QImage image;
    QSize natural;
};

Decoded decode(const QByteArray& bytes)
{
    Decoded d;
    if (bytes.size() <= 4)
        return d;
    // Decoded at most kMaxSide on a side, so a photo of any pixel count loads.
    const ReadPicture read = ReadScaledPicture(bytes, ImageCache::kMaxSide);
    if (read.image.isNull())
        return d;
    d.natural = read.natural;
    d.image = read.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return d;
}

} // namespace

ImageCache::ImageCache(qint64 maxBytes, QObject* parent)
    : QObject(parent), m_cache(maxBytes), m_web(new WebTasks(nullptr, kWorkers))
{
}

ImageCache::~ImageCache()
{
    // Running fetches are cancelled (they stop within about a second) and
    // their results dropped; nothing waits for a slow address to answer.
    delete m_web;
}

void ImageCache::waitForWorkers()
{
    m_web->waitForWorkers();
}

ImageCache::Entry* ImageCache::lookup(const QString& key)
{
    Entry* e = m_cache.object(key);
    if (e && e->image.isNull() && e->retryAfter.hasExpired()) {
        m_cache.remove(key);
        return nullptr;
    }
    return e;
}

QImage ImageCache::image(const ChatImage& handle)
{
    if (handle.isNull())
        return {};
    if (handle.source() == ChatImage::Source::Pixels)
        return handle.pixels();
    if (Entry* e = lookup(handle.key()))
        return e->image;
    start(handle);
    return {};
}

QSize ImageCache::naturalSize(const ChatImage& handle)
{
    if (handle.isNull())
        return {};
    if (handle.source() == ChatImage::Source::Pixels)
        return handle.pixels().size();
    if (Entry* e = lookup(handle.key()))
        return e->natural;
    start(handle);
    return {};
}

bool ImageCache::isSettled(const ChatImage& handle) const
{
    if (handle.isNull() || handle.source() == ChatImage::Source::Pixels)
        return true;
    return m_cache.contains(handle.key());
}

void ImageCache::start(const ChatImage& handle)
{
    const QString key = handle.key();
    if (m_pending.contains(key))
        return;
    std::function<QByteArray()> load = loader(handle);
    if (!load)
        return;
    m_pending.insert(key);
    m_web->run<Decoded>(
        QString(), WebTasks::kPicture, [load = std::move(load)](WebJob&) { return decode(load()); },
        [this, key](Decoded d) { finish(key, d.image, d.natural); });
}

std::function<QByteArray()> ImageCache::loader(const ChatImage& handle) const
{
    switch (handle.source()) {
    case ChatImage::Source::Url:
        return [f = m_fetcher, url = handle.reference()] { return f ? f(url) : QByteArray(); };
    case ChatImage::Source::Cover:
        return [f = m_coverFetcher, id = handle.reference()] { return f ? f(id) : QByteArray(); };
    case ChatImage::Source::Bytes:
        return [bytes = handle.bytes()] { return bytes; };
    default:
        return {};
    }
}

void ImageCache::original(const ChatImage& handle, QObject* context, std::function<void(QByteArray)> done)
{
    if (handle.source() == ChatImage::Source::Pixels) {
        done(EncodePicture(handle.pixels(), "PNG"));
        return;
    }
    std::function<QByteArray()> load = loader(handle);
    if (!load) {
        done({});
        return;
    }
    m_web->run<QByteArray>(
        QString(), WebTasks::kPicture, [load = std::move(load)](WebJob&) { return load(); }, std::move(done),
        context);
}

void ImageCache::finish(const QString& key, const QImage& image, const QSize& natural)
{
    m_pending.remove(key);
    auto* e = new Entry{image, natural, QDeadlineTimer(image.isNull() ? kRetryMs : -1)};
    // Pictures are scaled down to kMaxSide, so one entry is small; clamping
    // keeps even a tiny budget from refusing it (which would make every
    // repaint load it again).
    const qint64 cost = std::min<qint64>(std::max<qint64>(image.sizeInBytes(), 0) + 256, m_cache.maxCost());
    m_cache.insert(key, e, cost);
    emit imageSettled(key);
}

} // namespace lirune::client
