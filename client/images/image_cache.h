#pragma once
// The client's one picture cache: avatars, covers and chat pictures, keyed by
// their ChatImage key and bounded in bytes. Fetching and decoding run on the
// background web helper with its picture limits (a byte cap and an overall
// deadline per picture), so an address that streams forever or never answers
// costs one worker for a bounded time; results are stored and announced on
// the GUI thread. No web request ever runs on the GUI thread.
#include <QCache>
#include <QDeadlineTimer>
#include <QObject>
#include <QSet>
#include <QSize>
#include <functional>
#include <memory>

#include "chat_image.h"

namespace lirune::client {

class WebTasks;

class ImageCache : public QObject {
    Q_OBJECT
public:
    // Blocking fetches, called on a worker thread; empty bytes mean nothing
    // could be fetched.
    using Fetcher = std::function<QByteArray(const QString& url)>;
    using CoverFetcher = std::function<QByteArray(const QString& songId)>;

    // Pictures loading at once; more wait their turn.
    static constexpr int kWorkers = 6;
    // Decoded pictures larger than this on either side are kept scaled down;
    // nothing in the client shows a picture bigger.
    static constexpr int kMaxSide = 400;

    explicit ImageCache(qint64 maxBytes, QObject* parent = nullptr);
    ~ImageCache() override;

    void setFetcher(Fetcher fetcher) { m_fetcher = std::move(fetcher); }
    void setCoverFetcher(CoverFetcher fetcher) { m_coverFetcher = std::move(fetcher); }

    // The picture when it is at hand; otherwise starts loading it (once) and
    // returns a null image. imageSettled(key) follows when loading ends.
    QImage image(const ChatImage& handle);
    // The picture's own size before any scaling; invalid until known.
    QSize naturalSize(const ChatImage& handle);
    // True once loading has ended, with or without a picture.
    bool isSettled(const ChatImage& handle) const;
    // Starts loading without asking for the pixels.
    void prefetch(const ChatImage& handle) { image(handle); }
    // The picture's own bytes, as sent or fetched, not the scaled pixels the
    // cache keeps (for saving and viewing it whole): fetched again on a
    // worker for an address; `done` follows on this thread unless `context`
    // has gone. Empty bytes: there is none.
    void original(const ChatImage& handle, QObject* context, std::function<void(QByteArray)> done);

    qint64 totalCost() const { return m_cache.totalCost(); }
    qint64 maxCost() const { return m_cache.maxCost(); }
    // Waits for running workers (tests).
    void waitForWorkers();

signals:
    // Loading of `key` has ended; image() now answers without loading (until
    // the entry is evicted).
    void imageSettled(const QString& key);

private:
    struct Entry {
        QImage image; // null when loading failed
        QSize natural;
        QDeadlineTimer retryAfter; // failures are retried once this expires
    };

    Entry* lookup(const QString& key);
    void start(const ChatImage& handle);
    // Fetches the handle's bytes, on a worker; null for pixels and none.
    std::function<QByteArray()> loader(const ChatImage& handle) const;
    void finish(const QString& key, const QImage& image, const QSize& natural);

    QCache<QString, Entry> m_cache;
    QSet<QString> m_pending;
    Fetcher m_fetcher;
    CoverFetcher m_coverFetcher;
    WebTasks* m_web;
};

} // namespace lirune::client
