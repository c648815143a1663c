/*
 * Serves the listening-along endpoints on sockets the web port hands over, driven by the room's
 * PlayClock. handle routes each request; audio requests wait in one list while a single background
 * fetch reads the current song, then fetched answers them all from memory. answerAudio registers a
 * transfer that pump feeds piece by piece on each bytesWritten signal, and a timer aborts
 * transfers that stop taking bytes. Each clock move is pushed as an event to the open feeds, and a
 * song change drops the bytes, aborts every transfer and refuses whatever still waits.
 */
#include "server/web/listen_service.h"

#include <QFile>
#include <QJsonDocument>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThreadPool>

#include "common/http.h"

namespace lirune::server {

namespace {

// pump stops adding once this much is queued, so just under two chunks at most sit in a socket.
constexpr qint64 kChunk = 256 * 1024;

QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void replyJson(QTcpSocket* socket, const HttpRequestHead& request, const QJsonObject& o)
{
    // A HEAD request gets an empty body; without keep-alive the socket closes once the answer is
    // written.
    socket->write(httpResponse(200, "application/json; charset=utf-8", request.method == "HEAD" ? QByteArray() : json(o),
                               request.keepAlive, "Cache-Control: no-store\r\n"));
    if (!request.keepAlive)
        socket->disconnectFromHost();
}

QByteArray audioType(const QByteArray& b)
{
    // The type comes from the file's first bytes, not from its source; anything unrecognised goes
    // out as a plain byte stream.
    if (b.startsWith("ID3") || (b.size() > 1 && uchar(b[0]) == 0xFF && (uchar(b[1]) & 0xE0) == 0xE0))
        return "audio/mpeg";
    if (b.startsWith("fLaC"))
        return "audio/flac";
    if (b.startsWith("OggS"))
        return "audio/ogg";
    if (b.startsWith("RIFF") && b.mid(8, 4) == "WAVE")
        return "audio/wav";
    if (b.mid(4, 4) == "ftyp")
        return "audio/mp4";
    return "application/octet-stream";
}

QByteArray responseHead(int status, const QByteArray& type, qint64 length, const QByteArray& extra)
{
    // Always Connection: close, so one socket carries one audio answer.
    return "HTTP/1.1 " + QByteArray::number(status) + (status == 206 ? " Partial Content" : " OK") +
           "\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(length) +
           "\r\nAccept-Ranges: bytes\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
           "Referrer-Policy: no-referrer\r\n" +
           extra + "Connection: close\r\n\r\n";
}

} // namespace

std::optional<ByteRange> byteRange(const QByteArray& header, qint64 size)
{
    static const QRegularExpression re(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const auto m = re.match(QString::fromLatin1(header.trimmed()));
    // An absent header, one that is not a single bytes range, or bytes=- alone gives the whole
    // file with partial false, answered as 200.
    if (header.isEmpty() || !m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty()))
        return ByteRange{0, size, false};
    bool okFirst = true;
    bool okLast = true;
    if (m.captured(1).isEmpty()) {
        // The last n bytes.
        const qint64 n = m.captured(2).toLongLong(&okLast);
        // E.g. bytes=-500 of 1000 gives [500, 1000) and bytes=-5000 of 1000 gives [0, 1000); a
        // suffix of 0, or an empty file, asks for nothing.
        if (!okLast || n <= 0 || size == 0)
            return std::nullopt;
        return ByteRange{std::max<qint64>(0, size - n), size, true};
    }
    const qint64 first = m.captured(1).toLongLong(&okFirst);
    qint64 last = m.captured(2).isEmpty() ? size - 1 : m.captured(2).toLongLong(&okLast);
    // E.g. bytes=100- or bytes=100-5000 of 1000 both give [100, 1000); a start at or past the
    // size, an end before the start, or a number too large to read gives no value, answered 416.
    if (!okFirst || !okLast || first >= size || last < first)
        return std::nullopt;
    last = std::min(last, size - 1);
    return ByteRange{first, last + 1, true};
}

ListenService::ListenService(PlayClock& clock, Options options, QObject* parent)
    : QObject(parent), m_clock(clock), m_options(options)
{
    // Every clock move reaches listeners here; a song change also drops the bytes and the
    // transfers.
    connect(&m_clock, &PlayClock::moved, this, &ListenService::onMoved);
    // lastMs is refreshed on each pump, so a socket that has taken nothing for stallMs is aborted.
    connect(&m_stallCheck, &QTimer::timeout, this, [this] {
        const double now = m_clock.now();
        for (const Transfer& t : std::as_const(m_transfers))
            if (t.socket && now - t.lastMs > m_options.stallMs)
                t.socket->abort();
    });
    // With the default 60000 ms the check runs every 15000 ms, so a stalled listener is cut 60 to
    // 75 s after its last progress.
    m_stallCheck.start(std::max(1000, m_options.stallMs / 4));
}

QJsonObject ListenService::event() const
{
    const PlayClock::Snapshot& s = m_clock.snapshot();
    // audio is true only when a song is set and the player has a source to fetch it from.
    return {{"t", "listen"},
            {"song", static_cast<qint64>(s.song)},
            {"playing", s.playing},
            {"pos", s.position},
            {"at", s.at},
            {"dur", s.duration},
            {"audio", s.song && !m_clock.source().empty()}};
}

bool ListenService::handle(QTcpSocket* socket, const HttpRequestHead& request)
{
    // Read before any work, so the reply carries both the receipt time r and the sending time s.
    const double receivedMs = m_clock.now();
    const QString& path = request.path;
    const bool get = request.method == "GET" || request.method == "HEAD";
    if (path == QLatin1String("/api/time") && get) {
        // The page's own time comes back as it was sent, beside ours on
        // receipt and on sending.
        QJsonObject o{{"c", request.query.queryItemValue(QStringLiteral("c")).toDouble()}, {"r", receivedMs}};
        o.insert("s", m_clock.now());
        replyJson(socket, request, o);
        return true;
    }
    if (path == QLatin1String("/api/listen") && get) {
        // With the player's own reading at this instant, for anyone who
        // checks how far listeners are from the room.
        QJsonObject o = event();
        o.insert("reading", m_clock.reading());
        o.insert("readAt", m_clock.now());
        replyJson(socket, request, o);
        return true;
    }
    if (path == QLatin1String("/api/listen-events") && get) {
        openFeed(socket);
        return true;
    }
    // At most ten digits; toUInt gives 0 for one past the unsigned range, which serveAudio
    // refuses.
    static const QRegularExpression audio(QStringLiteral("^/listen/audio/(\\d{1,10})$"));
    if (const auto m = audio.match(path); m.hasMatch() && get) {
        serveAudio(socket, request, m.captured(1).toUInt());
        return true;
    }
    return false;
}

void ListenService::refuse(QTcpSocket* socket, const HttpRequestHead& request, int status, const QByteArray& text)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(httpResponse(status, "text/plain; charset=utf-8", request.method == "HEAD" ? QByteArray() : text,
                               false, "Cache-Control: no-store\r\n"));
    socket->disconnectFromHost();
}

void ListenService::serveAudio(QTcpSocket* socket, const HttpRequestHead& request, ChannelHandle song)
{
    // Only the song the clock reports now is served; a link to an earlier song gets 404.
    if (song == 0 || song != m_clock.snapshot().song || m_clock.source().empty()) {
        refuse(socket, request, 404, "not the song playing");
        return;
    }
    if (m_bytesSong == song) {
        answerAudio(socket, request);
        return;
    }
    // Every request for the song waits in one list; only the first starts a fetch, later ones
    // share its result.
    m_waiting.push_back({socket, request});
    if (m_fetching != song)
        fetch(song);
}

void ListenService::fetch(ChannelHandle song)
{
    m_fetching = song;
    const std::string source = m_clock.source();
    const qint64 most = m_options.maxSongBytes;
    const int timeout = m_options.fetchTimeoutSeconds;
    QPointer<ListenService> self(this);
    // The read runs on the global thread pool with copies of the source and limits; the result
    // comes back through a queued call, so fetched runs on this object's thread.
    QThreadPool::globalInstance()->start([self, song, source, most, timeout] {
        QByteArray bytes;
        if (source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0) {
            // The room's player took the song from this address: a web
            // service's song comes through here, limited to this one.
            HttpRequestOptions o;
            o.url = source;
            o.timeoutSeconds = timeout;
            const Bytes body = HttpRequest(o);
            // A failing status or a body over maxSongBytes leaves bytes empty, which fetched
            // answers with 502.
            if (o.statusCode >= 200 && o.statusCode < 300 && static_cast<qint64>(body.size()) <= most)
                bytes = QByteArray::fromStdString(body);
        } else {
            QFile f(QString::fromStdString(source));
            if (f.open(QIODevice::ReadOnly) && f.size() <= most)
                bytes = f.readAll();
        }
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(), [self, song, bytes] { if (self) self->fetched(song, bytes); }, Qt::QueuedConnection);
    });
}

void ListenService::fetched(ChannelHandle song, const QByteArray& bytes)
{
    // The in-flight mark is cleared only for this song, so a fetch started for a newer one keeps
    // its mark.
    if (m_fetching == song)
        m_fetching = 0;
    if (song != m_clock.snapshot().song)
        return; // the room moved on meanwhile: onMoved answered the waiting
    const bool ok = !bytes.isEmpty();
    if (ok) {
        m_bytesSong = song;
        m_bytes = bytes;
        m_type = audioType(bytes);
    }
    // The list is taken out before answering; clear is needed because a moved-from vector's
    // contents are unspecified.
    const std::vector<Waiting> waiting = std::move(m_waiting);
    m_waiting.clear();
    for (const Waiting& w : waiting) {
        if (!w.socket)
            continue;
        if (ok)
            answerAudio(w.socket, w.request);
        else
            refuse(w.socket, w.request, 502, "the song could not be read");
    }
}

void ListenService::answerAudio(QTcpSocket* socket, const HttpRequestHead& request)
{
    const qint64 size = m_bytes.size();
    const std::optional<ByteRange> range = byteRange(request.headers.value("range"), size);
    if (!range) {
        socket->write(httpResponse(416, "text/plain; charset=utf-8", {}, false,
                                   "Content-Range: bytes */" + QByteArray::number(size) + "\r\n"));
        socket->disconnectFromHost();
        return;
    }
    // The range is stated inclusive: [100, 1000) of 1000 reads bytes 100-999/1000.
    const QByteArray extra = range->partial ? "Content-Range: bytes " + QByteArray::number(range->first) + '-' +
                                                  QByteArray::number(range->end - 1) + '/' +
                                                  QByteArray::number(size) + "\r\n"
                                            : QByteArray();
    socket->write(responseHead(range->partial ? 206 : 200, m_type, range->end - range->first, extra));
    // HEAD gets the head only, with the Content-Length a GET would have sent.
    if (request.method == "HEAD") {
        socket->disconnectFromHost();
        return;
    }
    // Written a piece at a time as the listener takes it, so a slow phone
    // holds no copy of the song here.
    // The socket says nothing more (the answer closes it): the web port
    // leaves it to us, and the stall check below ends it if it stops taking.
    socket->setProperty("feed", true);
    // lastMs starts now, so the stall check counts from the first write.
    m_transfers.insert(socket, {socket, range->first, range->end, m_clock.now()});
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pump(socket); });
    // The entry goes when its socket is destroyed, so pump never finds a dead socket.
    connect(socket, &QObject::destroyed, this, [this, socket] { m_transfers.remove(socket); });
    pump(socket);
}

void ListenService::pump(QTcpSocket* socket)
{
    auto it = m_transfers.find(socket);
    if (it == m_transfers.end())
        return;
    Transfer& t = it.value();
    t.lastMs = m_clock.now();
    // E.g. for 600 KiB the first call writes 256 KiB and stops; each bytesWritten writes more
    // until next reaches end.
    while (t.next < t.end && socket->bytesToWrite() < kChunk) {
        const qint64 n = std::min(kChunk, t.end - t.next);
        socket->write(m_bytes.constData() + t.next, n);
        t.next += n;
    }
    // disconnectFromHost lets the queued last pieces go out before the socket closes.
    if (t.next >= t.end) {
        m_transfers.erase(it);
        socket->disconnectFromHost();
    }
}

void ListenService::openFeed(QTcpSocket* socket)
{
    // Closed or deleted feeds are pruned first, so only live ones count against maxListenFeeds.
    std::erase_if(m_feeds, [](const QPointer<QTcpSocket>& s) {
        return !s || s->state() != QAbstractSocket::ConnectedState;
    });
    // At the cap the oldest feed is closed to make room.
    if (static_cast<int>(m_feeds.size()) >= m_options.maxListenFeeds) {
        m_feeds.front()->disconnectFromHost();
        m_feeds.erase(m_feeds.begin());
    }
    socket->setProperty("feed", true);
    // A server-sent event stream: retry asks the browser to reconnect after 1000 ms, and the
    // current event goes out at once, so a new feed needs no separate fetch.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n"
                  "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\n"
                  "retry: 1000\n\ndata: " +
                  json(event()) + "\n\n");
    m_feeds.push_back(socket);
}

void ListenService::onMoved(bool songChanged)
{
    // abort drops what is already queued, so no more of the old song leaves.
    if (songChanged) {
        // The room moved on: nothing more of the last song goes out.
        m_bytes.clear();
        m_bytesSong = 0;
        for (const Transfer& t : std::as_const(m_transfers))
            if (t.socket)
                t.socket->abort();
        m_transfers.clear();
        // Waiting requests get 404 now; a fetch still running finds the song changed and leaves
        // the list alone.
        const std::vector<Waiting> waiting = std::move(m_waiting);
        m_waiting.clear();
        for (const Waiting& w : waiting)
            refuse(w.socket, w.request, 404, "not the song playing");
    }
    const QJsonObject e = event();
    const QByteArray bytes = "data: " + json(e) + "\n\n";
    // A feed with 64 KiB or more still queued skips this event rather than build a backlog; each
    // event carries the whole snapshot, so the next one catches it up.
    for (const auto& s : m_feeds)
        if (s && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 64 * 1024)
            s->write(bytes);
    // Emitted on every move, song change or not.
    emit listenEvent(e);
}

} // namespace lirune::server
