// The picture cache: work off the GUI thread, one fetch per picture, a
// bounded memory, and chat images made from bytes.
#include <QBuffer>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

#include "chat_image.h"
#include "client_fixture.h"
#include "http.h"
#include "image_cache.h"
#include "picture_reading.h"
#include "wait.h"

using namespace lirune::client;
using lirune::client::test::pngOf;
using lirune::test::waitFor;

namespace {

// Builds fetch functions that count calls per url and note whether any call ran on the thread that
// built the struct. `gui` is captured at construction, so each test builds the struct on the GUI
// thread.
struct CountingFetcher {
    std::mutex m;
    // Fetches can run on several threads at once, so `calls` is only touched under `m`. A url
    // never asked for reads as 0, because `calls[url]` inserts a zero.
    std::map<QString, int> calls;
    // Atomic because worker threads set it while the test reads it on the GUI thread.
    std::atomic<bool> onGuiThread{false};
    QThread* gui = QThread::currentThread();

    ImageCache::Fetcher make(QByteArray bytes)
    {
        // `bytes` is captured by value, so each returned fetcher keeps its own copy of the picture
        // it answers with.
        return [this, bytes](const QString& url) {
            if (QThread::currentThread() == gui)
                onGuiThread = true;
            std::lock_guard l(m);
            ++calls[url];
            // Any url containing "missing" gets empty bytes, which the cache settles as no picture
            // (see the failed-fetch test).
            return url.contains(QLatin1String("missing")) ? QByteArray() : bytes;
        };
    }
    int count(const QString& url)
    {
        std::lock_guard l(m);
        return calls[url];
    }
};

} // namespace

TEST(ImageCache, FetchesOnceOffTheGuiThreadAndAnnouncesTheResult)
{
    ImageCache cache(16 * 1024 * 1024);
    CountingFetcher f;
    cache.setFetcher(f.make(pngOf(64, 48)));
    QSignalSpy settled(&cache, &ImageCache::imageSettled);
    const ChatImage h = ChatImage::fromUrl(QStringLiteral("http://127.0.0.1:9/a.png"));
    EXPECT_TRUE(cache.image(h).isNull());
    // A second request while the first is loading must join it, not start another fetch; the count
    // of 1 below checks this.
    EXPECT_TRUE(cache.image(h).isNull()); // asked again while loading
    EXPECT_FALSE(cache.isSettled(h));
    ASSERT_TRUE(waitFor([&] { return settled.count() == 1; }));
    // The signal's first argument is the handle's key, not its url.
    EXPECT_EQ(settled[0][0].toString(), h.key());
    EXPECT_EQ(cache.image(h).size(), QSize(64, 48));
    EXPECT_EQ(cache.naturalSize(h), QSize(64, 48));
    EXPECT_EQ(f.count(h.reference()), 1);
    EXPECT_FALSE(f.onGuiThread);
}

TEST(ImageCache, AFailedFetchSettlesAsNoPictureAndIsNotRepeatedAtOnce)
{
    ImageCache cache(16 * 1024 * 1024);
    CountingFetcher f;
    cache.setFetcher(f.make(pngOf(8, 8)));
    const ChatImage h = ChatImage::fromUrl(QStringLiteral("http://127.0.0.1:9/missing.png"));
    cache.image(h);
    ASSERT_TRUE(waitFor([&] { return cache.isSettled(h); }));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(cache.image(h).isNull());
    // Waits for workers before counting, so a fetch started by the repeated requests above could
    // not be missed.
    cache.waitForWorkers();
    EXPECT_EQ(f.count(h.reference()), 1);
}

// A 200×200 picture at 4 bytes a pixel is 160,000 bytes. The 409,600-byte bound holds only two of
// them, so by the twelfth picture the first has been evicted.
TEST(ImageCache, MemoryStaysWithinItsBoundAndDroppedPicturesComeBack)
{
    const qint64 bound = 400 * 1024;
    ImageCache cache(bound);
    CountingFetcher f;
    cache.setFetcher(f.make(pngOf(200, 200))); // 160 KB decoded each
    std::vector<ChatImage> handles;
    for (int i = 0; i < 12; ++i) {
        handles.push_back(ChatImage::fromUrl(QStringLiteral("http://127.0.0.1:9/%1.png").arg(i)));
        cache.image(handles.back());
        ASSERT_TRUE(waitFor([&] { return cache.isSettled(handles.back()); }));
        EXPECT_LE(cache.totalCost(), bound);
    }
    // The first one was dropped; asking for it loads it again.
    EXPECT_FALSE(cache.isSettled(handles[0]));
    cache.image(handles[0]);
    ASSERT_TRUE(waitFor([&] { return cache.isSettled(handles[0]); }));
    // Two fetches: the first load and the reload after eviction.
    EXPECT_EQ(f.count(handles[0].reference()), 2);
    EXPECT_EQ(cache.image(handles[0]).size(), QSize(200, 200));
}

TEST(ImageCache, LargePicturesAreKeptScaledDownWithTheirOwnSize)
{
    ImageCache cache(16 * 1024 * 1024);
    CountingFetcher f;
    cache.setFetcher(f.make(pngOf(1600, 800)));
    const ChatImage h = ChatImage::fromUrl(QStringLiteral("http://127.0.0.1:9/big.png"));
    cache.image(h);
    ASSERT_TRUE(waitFor([&] { return cache.isSettled(h); }));
    EXPECT_EQ(cache.naturalSize(h), QSize(1600, 800));
    // The stored image is scaled so its longer side is `kMaxSide`, keeping the 2:1 shape;
    // `naturalSize` still reports 1600×800.
    EXPECT_EQ(cache.image(h).size(), QSize(ImageCache::kMaxSide, ImageCache::kMaxSide / 2));
}

TEST(ImageCache, CoversAndBytesLoadThroughTheirOwnPaths)
{
    ImageCache cache(16 * 1024 * 1024);
    std::atomic<int> coverCalls{0};
    // The cover fetcher receives the cover id rather than a url; only "42" yields a picture.
    cache.setCoverFetcher([&](const QString& id) {
        ++coverCalls;
        return id == QLatin1String("42") ? pngOf(30, 30) : QByteArray();
    });
    const ChatImage cover = ChatImage::fromCover(QStringLiteral("42"));
    // This handle is built from bytes, and no url fetcher is set, yet it still settles.
    const ChatImage bytes = MakeChatImage(pngOf(20, 10));
    cache.image(cover);
    cache.image(bytes);
    ASSERT_TRUE(waitFor([&] { return cache.isSettled(cover) && cache.isSettled(bytes); }));
    EXPECT_EQ(cache.image(cover).size(), QSize(30, 30));
    EXPECT_EQ(cache.image(bytes).size(), QSize(20, 10));
    EXPECT_EQ(coverCalls, 1);
}

TEST(MakeChatImage, OnlyPictureBytesMakeAnImage)
{
    EXPECT_TRUE(MakeChatImage(QByteArray()).isNull());
    EXPECT_TRUE(MakeChatImage(QByteArray("\x89PNG", 4)).isNull()) << "four bytes or fewer";
    EXPECT_TRUE(MakeChatImage(QByteArray("this is not a picture at all")).isNull());
    const QByteArray p = pngOf(5, 5);
    const ChatImage a = MakeChatImage(p), b = MakeChatImage(p);
    ASSERT_FALSE(a.isNull());
    // Equal bytes give equal keys, and a different picture gives a different key.
    EXPECT_EQ(a.key(), b.key());
    EXPECT_NE(a.key(), MakeChatImage(pngOf(6, 5)).key());
    EXPECT_TRUE(ChatImage::fromUrl(QString()).isNull());
}

namespace {

// A picture address that never ends: it answers at once and then streams
// bytes for as long as anyone reads (or, `silent`, accepts and says nothing).
struct EndlessPicture {
    QTcpServer server;
    std::vector<QTcpSocket*> sockets;
    QTimer pump;
    qint64 sent = 0;
    // Port 0 lets the system pick a free port; `url()` reads it back from the server.
    explicit EndlessPicture(bool silent = false)
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this, silent] {
            // Drains every pending connection on each signal. The reply has no Content-Length, so
            // the body never declares an end; it opens with the PNG signature.
            while (QTcpSocket* s = server.nextPendingConnection()) {
                sockets.push_back(s);
                if (!silent)
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n\x89PNG\r\n\x1A\n");
            }
        });
        if (!silent) {
            // Every millisecond, each connected socket gets another 256 KiB while under 1 MiB is
            // queued, so the server keeps pace with the reader. `sent` counts bytes queued, not
            // bytes read.
            QObject::connect(&pump, &QTimer::timeout, [this] {
                for (QTcpSocket* s : sockets)
                    if (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 1024 * 1024)
                        sent += s->write(QByteArray(256 * 1024, 'x'));
            });
            pump.start(1);
        }
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/forever.png").arg(server.serverPort()); }
    bool allClosed() const
    {
        // `all_of` holds for an empty vector, so callers first wait for the sockets to exist.
        return std::all_of(sockets.begin(), sockets.end(),
                           [](QTcpSocket* s) { return s->state() == QAbstractSocket::UnconnectedState; });
    }
};

// Uses the real HTTP download, whose byte cap and timeouts the two tests below measure.
QByteArray httpGet(const QString& url)
{
    const lirune::Bytes bytes = lirune::HttpGetBytes(url.toStdString());
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

TEST(ImageCache, AnAddressThatStreamsForeverEndsAtTheByteCap)
{
    EndlessPicture endless;
    ImageCache cache(16 * 1024 * 1024);
    cache.setFetcher(httpGet);
    const ChatImage h = ChatImage::fromUrl(endless.url());
    cache.image(h);
    // The 14 s allowance is far beyond a normal fetch, so settling here means the cap, not a
    // timeout, ended the download.
    ASSERT_TRUE(waitFor([&] { return cache.isSettled(h); }, std::chrono::seconds(14)))
        << "sent " << endless.sent << " bytes";
    EXPECT_TRUE(cache.image(h).isNull());
    // It stopped reading near the cap (what was in flight aside).
    EXPECT_LT(endless.sent, 16 * 1024 * 1024);
}

TEST(ImageCache, SilentAddressesNeitherHoldUpOtherPicturesNorItsEnd)
{
    EndlessPicture silent(true);
    {
        ImageCache cache(16 * 1024 * 1024);
        CountingFetcher quick;
        auto fast = quick.make(pngOf(10, 10));
        // Urls containing "forever" go to the real HTTP fetch; all others get the quick counting
        // fetcher, copied into the lambda.
        cache.setFetcher([&, fast](const QString& url) {
            return url.contains(QLatin1String("forever")) ? httpGet(url) : fast(url);
        });
        // Four pictures that never come, then one that does.
        for (int i = 0; i < 4; ++i)
            cache.image(ChatImage::fromUrl(silent.url() + QStringLiteral("?n=%1").arg(i)));
        // Waits until all four connections are accepted, so four fetches are really blocked before
        // `ok` is asked for. `ok` can then settle only if fetches do not wait on one another.
        ASSERT_TRUE(waitFor([&] { return silent.sockets.size() == 4; }));
        const ChatImage ok = ChatImage::fromUrl(QStringLiteral("http://127.0.0.1:9/ok.png"));
        cache.image(ok);
        ASSERT_TRUE(waitFor([&] { return cache.isSettled(ok); }));
        EXPECT_FALSE(cache.image(ok).isNull());
    } // the cache goes while four fetches still wait for an answer
    // Its end stopped them: the connections close long before their 15 s.
    EXPECT_TRUE(waitFor([&] { return silent.allClosed(); }, std::chrono::seconds(10)));
}

// Pictures are read no larger than asked, their own size known from the
// header, a photo's orientation tag taken into account; other bytes are no
// picture.
TEST(ReadScaledPicture, GivesTheShownSizeAndTheNaturalOne)
{
    // A JPEG stored 600×300 with a rotate-90 tag; read upright, it is 300×600.
    QByteArray rotated;
    {
        QBuffer buffer(&rotated);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        QImage wide(600, 300, QImage::Format_RGB32);
        wide.fill(Qt::darkGreen);
        ASSERT_TRUE(writer.write(wide));
    }
    // `maxSide` 0 means no limit. For example, 3000×1000 fitted to 400 gives 400×133
    // (1000·400/3000 = 133.3, truncated), and the upright 300×600 JPEG fitted to 100 gives 50×100.
    struct Case {
        const char* what;
        QByteArray bytes;
        int maxSide;
        QSize shown;
        QSize natural;
    } const cases[] = {
        {"wide png", pngOf(3000, 1000), 400, {400, 133}, {3000, 1000}},
        {"small png", pngOf(90, 60), 400, {90, 60}, {90, 60}},
        {"no limit", pngOf(900, 700), 0, {900, 700}, {900, 700}},
        {"jpeg turned upright", rotated, 100, {50, 100}, {300, 600}},
        {"not a picture", QByteArray("<html>nothing</html>"), 400, {0, 0}, {}}, // a null image
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Returns both the scaled image and the natural size taken from the header; non-picture
        // bytes give a null image and an empty size.
        const ReadPicture read = ReadScaledPicture(c.bytes, c.maxSide);
        EXPECT_EQ(read.image.size(), c.shown);
        EXPECT_EQ(read.natural, c.natural);
    }
}
