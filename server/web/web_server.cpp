/*
 * Serves the room's pages over plain HTTP from a QTcpServer. Each connection gathers bytes in a
 * per-socket buffer until takeRequest yields a whole request. That request is checked against the
 * allowed host names and then routed to the listen service, the /api/ handlers, bundled resources,
 * emoticons, covers or the avatar. Live updates go out over server-sent-event feeds kept per guest
 * token, with the empty token for displays. Catalogue lookups and downloads run on the global
 * thread pool and reply back on this object's thread. Timers enforce request and idle deadlines,
 * ping the feeds and batch user-list updates.
 */
#include "server/web/web_server.h"

#include <QBuffer>
#include <QFile>
#include <QHostInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>
#include <algorithm>
#include <utility>
#include <sys/resource.h>

#include "common/http.h"
#include "common/http_limits.h"
#include "common/musicapi.h"
#include "common/pictures/builtin_emoticons.h"
#include "protocol/commands.h"
#include "protocol/song_start.h"
#include "server/web/listen_service.h"

namespace lirune::server {

namespace {

// The pages load only from this server; pictures of chat and covers may
// come from the addresses members send.
const QByteArray kPageHeaders = "Content-Security-Policy: default-src 'self'; img-src 'self' data: http: https:; "
                                "style-src 'self'; script-src 'self'; connect-src 'self'; frame-ancestors 'none'\r\n"
                                "Cache-Control: no-cache\r\n";

QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray sseEvent(const QJsonObject& o)
{
    // Each event is a single data line, since compact JSON has no line breaks, followed by the
    // blank line that ends the event.
    return "data: " + json(o) + "\n\n";
}

bool exemptAddress(const QString& address)
{
    // Loopback peers skip the per-address connection limit. Only these exact texts are matched,
    // and peerAddress turns IPv4-mapped peers into the dotted form.
    return address == QLatin1String("127.0.0.1") || address == QLatin1String("::1");
}

// The names this machine goes by on the LAN, in lower case.
QSet<QString> machineNames()
{
    QSet<QString> names;
    // With no host name the set stays empty, which leaves only IP literals, localhost and
    // configured names acceptable.
    const QString host = QHostInfo::localHostName().toLower();
    if (host.isEmpty())
        return names;
    const QString shortName = host.section('.', 0, 0);
    // For a host "box.lan" the set becomes box.lan, box and box.local, plus box followed by the
    // local domain when one is known.
    names << host << shortName << shortName + QStringLiteral(".local");
    if (const QString domain = QHostInfo::localDomainName().toLower(); !domain.isEmpty())
        names << shortName + '.' + domain;
    return names;
}

bool allDigits(const QString& s)
{
    // An empty string does not count as all digits, so an empty id or ref is never taken for a
    // song id.
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (!c.isDigit())
            return false;
    return true;
}

QByteArray pictureType(const QByteArray& b)
{
    // An empty result means the bytes are not a picture: replyPicture answers 404, and covers and
    // the avatar are not cached.
    if (b.startsWith("\x89PNG"))
        return "image/png";
    if (b.startsWith("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (b.startsWith("GIF8"))
        return "image/gif";
    if (b.startsWith("RIFF") && b.mid(8, 4) == "WEBP")
        return "image/webp";
    return {};
}

// /consts.js: what the pages share with the programs, written once in
// protocol/ and served from there, so a scale or a text cannot drift apart.
QByteArray pageConstants()
{
    const QJsonObject c{
        {"requestProgressScale", proto::kRequestProgressScale},
        {"randomProgressScale", proto::kRandomProgressScale},
        {"songTitleSeparator", QString::fromUtf8(proto::kSongTitleSeparator)},
        {"noSongPlaying", QString::fromUtf8(cmd::utf8::kNoSongPlaying)},
    };
    // The values are emitted as a script that defines a frozen constant, so page scripts cannot
    // change them and the pages load it as a same-origin script.
    return "'use strict';\nconst LiruneConsts = Object.freeze(" + json(c) + ");\n";
}

// Raises the process's soft limit on open files towards `wanted`, as far as
// the hard limit lets it: the common default of 1,024 runs out before the
// connections this server takes do.
void allowOpenFiles(int wanted)
{
    rlimit limit{};
    // Nothing changes when the limit cannot be read or is already high enough. The result of
    // setrlimit is not checked, so a refused raise leaves the old limit in place.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= static_cast<rlim_t>(wanted))
        return;
    // If wanted is 4,256 and the hard limit is 4,096, the soft limit becomes 4,096.
    limit.rlim_cur = std::min(limit.rlim_max, static_cast<rlim_t>(wanted));
    setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace

WebServer::WebServer(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    // WebGuests gets its own copy of the guest options, and its events reach pages only through
    // pushTo.
    m_guests = std::make_unique<WebGuests>(m_options.guests);
    connect(m_guests.get(), &WebGuests::guestEvent, this, &WebServer::pushTo);
    connect(&m_ping, &QTimer::timeout, this, &WebServer::ping);
    connect(&m_sweep, &QTimer::timeout, this, &WebServer::sweep);
    // The timer is single-shot: the first pending users event starts it, and it is not restarted
    // until it fires. User lists therefore go out at most once per usersEveryMs.
    m_usersTimer.setSingleShot(true);
    connect(&m_usersTimer, &QTimer::timeout, this, &WebServer::flushUsers);
    m_clock.start();
    m_hostNames = machineNames();
    for (const QString& name : m_options.hostNames)
        m_hostNames << name.toLower();
    // A public host that is not an IP literal is a name the pages are reached under, so Host
    // headers that carry it must pass.
    if (QHostAddress(m_options.publicHost).isNull())
        m_hostNames << m_options.publicHost.toLower();
}

WebServer::~WebServer()
{
    stop();
}

bool WebServer::start()
{
    // A second start first drops any previous listener and its feeds.
    stop();
    // The extra 256 descriptors leave headroom beyond the connection cap for the other files the
    // process holds.
    allowOpenFiles(m_options.maxConnections + 256);
    m_server = new QTcpServer(this);
    m_server->setMaxPendingConnections(64);
    connect(m_server, &QTcpServer::newConnection, this, &WebServer::onConnection);
    // anyPort asks the system for a free port, and port() then reports the one it chose.
    const quint16 port = m_options.anyPort ? 0 : m_options.port;
    if (!m_server->listen(m_options.bind, port)) {
        m_error = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    m_ping.start(m_options.pingMs);
    // The sweep ticks at a quarter of the shortest deadline, clamped between 20 ms and 1 s. With
    // requestMs at 10,000 and idleMs at 60,000, 2,500 is clamped to a 1,000 ms tick; a 40 ms
    // deadline gives 10, which is raised to 20 ms.
    const int shortest = m_options.requestMs > 0 ? std::min(m_options.requestMs, m_options.idleMs) : m_options.idleMs;
    m_sweep.start(std::clamp(shortest / 4, 20, 1000));
    return true;
}

void WebServer::stop()
{
    m_ping.stop();
    m_sweep.stop();
    // Feeds are aborted, so their unsent data does not keep them open.
    for (const auto& feeds : std::as_const(m_feeds))
        for (const auto& socket : feeds)
            if (socket)
                socket->abort();
    m_feeds.clear();
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
}

bool WebServer::isListening() const
{
    return m_server && m_server->isListening();
}

quint16 WebServer::port() const
{
    // The result is 0 when the server is not listening, and guestUrl then ends in :0.
    return m_server ? m_server->serverPort() : 0;
}

QString WebServer::guestUrl() const
{
    return QStringLiteral("http://%1:%2/").arg(m_options.publicHost).arg(port());
}

QString WebServer::peerAddress(const QTcpSocket* socket)
{
    // IPv4-mapped peers are reported in dotted form, so one phone has one address key however the
    // socket accepted it. Other IPv6 peers keep their IPv6 text.
    QHostAddress a = socket->peerAddress();
    bool ok = false;
    const QHostAddress v4(a.toIPv4Address(&ok));
    return ok ? v4.toString() : a.toString();
}

void WebServer::onConnection()
{
    // Every pending connection is drained on each signal, since one signal can stand for several.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        const QString address = peerAddress(socket);
        const bool limited = !exemptAddress(address) && m_options.connectionsPerAddress > 0;
        // The total cap counts both sockets that are still reading requests and open feeds.
        // Loopback peers bypass only the per-address cap, not this one.
        if (m_buffers.size() + feedCount() >= m_options.maxConnections ||
            (limited && m_perAddress.value(address) >= m_options.connectionsPerAddress)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (limited) {
            // The per-address count drops when the socket object is destroyed, whichever path
            // deleted it, and the entry is erased at zero.
            ++m_perAddress[address];
            connect(socket, &QObject::destroyed, this, [this, address] {
                if (auto it = m_perAddress.find(address); it != m_perAddress.end() && --it.value() <= 0)
                    m_perAddress.erase(it);
            });
        }
        m_buffers.insert(socket, {});
        // A first request must come whole within the request time, and
        // nothing at all within the idle time.
        setDeadline(socket, m_options.requestMs > 0 ? std::min(m_options.requestMs, m_options.idleMs)
                                                    : m_options.idleMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // The buffer entry goes and the socket is deleted later. Feeds have already left m_buffers
        // and are pruned from m_feeds by ping.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void WebServer::onReadable(QTcpSocket* socket)
{
    // Feeds have left request parsing for good. Anything they send is read and discarded so it
    // does not pile up.
    if (socket->property("feed").toBool()) {
        socket->readAll(); // a feed says nothing more
        return;
    }
    QByteArray& buffer = m_buffers[socket];
    // A request's time runs from its first byte; later bytes do not move it.
    if (buffer.isEmpty() && socket->property("served").toBool() && m_options.requestMs > 0)
        setDeadline(socket, m_options.requestMs);
    buffer += socket->readAll();
    // One read can hold several pipelined requests. takeRequest returns 0 while the request at the
    // front is incomplete and a negative value for one it rejects, which is answered 400 before
    // the connection closes.
    for (;;) {
        HttpRequestHead request;
        const int got = takeRequest(buffer, request, m_options.maxBody);
        if (got == 0)
            return;
        if (got < 0) {
            socket->write(httpResponse(400, "text/plain; charset=utf-8", "bad request", false));
            socket->disconnectFromHost();
            return;
        }
        socket->setProperty("served", true);
        // If bytes of a further request are already buffered, that request's clock starts now.
        // Otherwise the connection is idle and gets the idle deadline.
        if (buffer.isEmpty() || m_options.requestMs <= 0)
            setDeadline(socket, m_options.idleMs);
        else
            setDeadline(socket, m_options.requestMs);
        // A Host outside the accepted names gets 421, so pages answer only under this machine's
        // own names and addresses.
        if (!hostAllowed(request))
            reply(socket, request, 421, "text/plain; charset=utf-8", "misdirected request");
        else
            handle(socket, request);
        // The loop stops once the request has turned the socket into a feed or closed it, and any
        // bytes still buffered are then never parsed.
        if (socket->property("feed").toBool() || socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
}

void WebServer::setDeadline(QTcpSocket* socket, int ms)
{
    // The deadline is an absolute time on m_clock, stored on the socket, and sweep reads it back.
    socket->setProperty("deadline", m_clock.elapsed() + ms);
}

void WebServer::sweep()
{
    const qint64 now = m_clock.elapsed();
    // Only sockets still in m_buffers, those reading requests, are checked. keys() returns a copy,
    // so abort, which may remove entries through the disconnected handler, does not disturb the
    // loop.
    for (QTcpSocket* socket : m_buffers.keys())
        if (now > socket->property("deadline").toLongLong())
            socket->abort();
}

bool WebServer::hostAllowed(const HttpRequestHead& request) const
{
    const auto header = request.headers.constFind("host");
    if (header == request.headers.constEnd())
        return true; // an old client; every browser names the host
    QString host = QString::fromLatin1(header.value()).trimmed().toLower();
    // A bracketed literal passes when the text inside parses as an address, and any port after the
    // bracket is ignored.
    if (host.startsWith('[')) {
        const qsizetype close = host.indexOf(']');
        return close > 0 && !QHostAddress(host.mid(1, close - 1)).isNull();
    }
    // A single colon separates host and port. Text with more colons and no brackets stays whole
    // and passes only if it parses as an address.
    if (host.count(':') == 1)
        host.truncate(host.indexOf(':'));
    // A trailing dot is dropped, so "box.local." matches "box.local".
    if (host.endsWith('.'))
        host.chop(1);
    if (host.isEmpty())
        return false;
    // Any IP literal, localhost, or a name collected at construction passes.
    return !QHostAddress(host).isNull() || host == QLatin1String("localhost") || m_hostNames.contains(host);
}

void WebServer::reply(QTcpSocket* socket, const HttpRequestHead& request, int status, const QByteArray& type,
                      const QByteArray& body, const QByteArray& extraHeaders)
{
    // A socket that closed while work ran elsewhere gets no answer at all.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(
        httpResponse(status, type, request.method == "HEAD" ? QByteArray() : body, request.keepAlive, extraHeaders));
    if (!request.keepAlive)
        socket->disconnectFromHost();
}

void WebServer::replyPicture(QTcpSocket* socket, const HttpRequestHead& request, const QByteArray& bytes,
                             int maxAgeSeconds)
{
    const QByteArray type = pictureType(bytes);
    if (type.isEmpty())
        reply(socket, request, 404, "text/plain; charset=utf-8", "no picture");
    else
        reply(socket, request, 200, type, bytes,
              "Cache-Control: max-age=" + QByteArray::number(maxAgeSeconds) + "\r\n");
}

void WebServer::replyJson(QTcpSocket* socket, const HttpRequestHead& request, int status, const QJsonObject& body)
{
    reply(socket, request, status, "application/json; charset=utf-8", json(body), "Cache-Control: no-store\r\n");
}

void WebServer::replyResult(QTcpSocket* socket, const HttpRequestHead& request, const WebGuests::Result& result,
                            QJsonObject done)
{
    // A refusal becomes a 400 with the text the page shows, and success adds ok:true to the fields
    // the caller passed.
    if (!result.ok()) {
        replyJson(socket, request, 400, {{"error", result.error}});
        return;
    }
    done.insert("ok", true);
    replyJson(socket, request, 200, done);
}

void WebServer::handle(QTcpSocket* socket, const HttpRequestHead& request)
{
    const QString& path = request.path;
    // The listen service sees every request first. If it turned the socket into a feed, the socket
    // leaves request parsing, just as openFeed does.
    if (m_listen && m_listen->handle(socket, request)) {
        if (socket->property("feed").toBool())
            m_buffers.remove(socket);
        return;
    }
    if (path.startsWith(QLatin1String("/api/"))) {
        handleApi(socket, request);
        return;
    }
    if (request.method != "GET" && request.method != "HEAD") {
        reply(socket, request, 405, "text/plain; charset=utf-8", "method not allowed");
        return;
    }
    // Only these exact paths map to bundled resources, so a request path never names a file by
    // itself.
    static const QHash<QString, std::pair<QString, QByteArray>> files = {
        {"/", {"guest.html", "text/html; charset=utf-8"}},
        {"/display", {"display.html", "text/html; charset=utf-8"}},
        {"/app.css", {"app.css", "text/css; charset=utf-8"}},
        {"/display.css", {"display.css", "text/css; charset=utf-8"}},
        {"/shared.js", {"shared.js", "text/javascript; charset=utf-8"}},
        {"/guest.js", {"guest.js", "text/javascript; charset=utf-8"}},
        {"/display.js", {"display.js", "text/javascript; charset=utf-8"}},
        {"/listen.js", {"listen.js", "text/javascript; charset=utf-8"}},
        {"/icon.svg", {"icon.svg", "image/svg+xml"}},
    };
    if (auto it = files.find(path); it != files.end()) {
        serveResource(socket, request, it->first, it->second);
    } else if (path == QLatin1String("/consts.js")) {
        // The script is built on the first request and reused from then on.
        static const QByteArray consts = pageConstants();
        reply(socket, request, 200, "text/javascript; charset=utf-8", consts, kPageHeaders);
    } else if (path == QLatin1String("/qr.svg")) {
        reply(socket, request, 200, "image/svg+xml", qrCode().toSvg().toUtf8(), "Cache-Control: no-cache\r\n");
    } else if (static const QRegularExpression re(QStringLiteral("^/emoticon/(\\d{1,2})\\.png$"));
               re.match(path).hasMatch()) {
        // The pattern limits n to one or two digits. Whether a number has a picture is up to
        // BuiltinEmoticon.
        const int n = re.match(path).captured(1).toInt();
        // Each number is rendered to PNG once and cached. A failed render leaves the entry empty,
        // so the next request tries again.
        QByteArray& png = m_emoticons[n];
        if (png.isEmpty()) {
            const QImage image = BuiltinEmoticon(n);
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (image.isNull() || !image.save(&buffer, "PNG"))
                png.clear();
        }
        if (png.isEmpty())
            reply(socket, request, 404, "text/plain; charset=utf-8", "no such emoticon");
        else
            reply(socket, request, 200, "image/png", png, "Cache-Control: max-age=86400\r\n");
    } else if (path == QLatin1String("/cover")) {
        serveCover(socket, request);
    } else if (path == QLatin1String("/avatar.png")) {
        serveAvatar(socket, request);
    } else {
        reply(socket, request, 404, "text/plain; charset=utf-8", "not found");
    }
}

void WebServer::serveResource(QTcpSocket* socket, const HttpRequestHead& request, const QString& name,
                              const QByteArray& type)
{
    // Resources come from the compiled-in :/web/ prefix, and a missing one is a 404.
    QFile f(QStringLiteral(":/web/") + name);
    if (!f.open(QIODevice::ReadOnly)) {
        reply(socket, request, 404, "text/plain; charset=utf-8", "not found");
        return;
    }
    reply(socket, request, 200, type, f.readAll(), kPageHeaders);
}

void WebServer::onWorker(QTcpSocket* socket, std::function<QByteArray()> work,
                         std::function<void(QTcpSocket*, const QByteArray&)> then)
{
    QPointer<QTcpSocket> guard(socket);
    QPointer<WebServer> self(this);
    // work runs on a pool thread and does not touch this object. Its result comes back through a
    // queued call, so then runs on this object's thread.
    QThreadPool::globalInstance()->start([self, guard, work = std::move(work), then = std::move(then)] {
        QByteArray result = work();
        // A server that is already gone skips the reply. The socket is checked again on this
        // object's thread before then runs.
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [guard, then, result] {
                if (guard)
                    then(guard.data(), result);
            },
            Qt::QueuedConnection);
    });
}

void WebServer::serveCover(QTcpSocket* socket, const HttpRequestHead& request)
{
    // ref is the cover value the room showed: a song id or a catalogue address.
    const QString ref = request.query.queryItemValue(QStringLiteral("ref"), QUrl::FullyDecoded);
    // A cached cover is served without another fetch, and the cache keeps at most 16 pictures.
    if (auto it = m_covers.constFind(ref); it != m_covers.constEnd()) {
        replyPicture(socket, request, it.value(), 3600);
        return;
    }
    // Only the covers of songs the room has shown, from the catalogue
    // (phones may not reach it themselves); any other address the page
    // loads itself, and nothing else is fetched for anyone.
    if (!m_knownCovers.contains(ref)) {
        reply(socket, request, 404, "text/plain; charset=utf-8", "no cover");
        return;
    }
    HttpLimits limits;
    limits.maxBytes = m_options.maxCoverBytes;
    const auto wait = std::chrono::milliseconds(m_options.coverMs);
    const std::string url = ref.toStdString();
    const std::string music = m_options.musicApiBase;
    // The deadline is computed when the work starts on the pool thread, so time spent waiting for
    // a thread does not count. An all-digit ref asks the catalogue for that song's cover, and any
    // other ref is fetched as an address.
    auto work = [url, music, byId = allDigits(ref), limits, wait]() mutable {
        limits.deadline = HttpLimits::Clock::now() + wait;
        ScopedHttpLimits scope(limits);
        return QByteArray::fromStdString(byId ? MusicApi(music).GetSongCover(url) : HttpGetBytes(url));
    };
    onWorker(socket, std::move(work), [this, ref, request](QTcpSocket* s, const QByteArray& bytes) {
        // Only bytes recognised as a picture are cached, with the oldest dropped past 16. A failed
        // fetch is answered 404 and is tried again on the next request.
        if (!pictureType(bytes).isEmpty()) {
            m_covers.insert(ref, bytes);
            m_coverOrder << ref;
            while (m_coverOrder.size() > 16)
                m_covers.remove(m_coverOrder.takeFirst());
        }
        replyPicture(s, request, bytes, 3600);
    });
}

void WebServer::rememberCover(const QString& ref)
{
    // With a base B, B/cover/123.jpg is accepted but B/cover/abc is not, and a bare id must have
    // fewer than 24 digits.
    static const QRegularExpression route(QStringLiteral("^/cover/\\d{1,18}(\\.[A-Za-z]{1,5})?$"));
    // A song's id (its cover asked of the catalogue), or a cover route of the
    // catalogue itself.
    bool own = allDigits(ref) && ref.size() < 24;
    for (const std::string& base : {m_options.musicApiBase, m_options.radioApiBase}) {
        const QString prefix = QString::fromStdString(base);
        // An empty base never matches, since every ref would start with it.
        own = own || (!prefix.isEmpty() && ref.startsWith(prefix) && route.match(ref.mid(prefix.size())).hasMatch());
    }
    // Duplicates are skipped, so a song shown again does not push others out of the 16 kept.
    if (!own || m_knownCovers.contains(ref))
        return;
    m_knownCovers << ref;
    while (m_knownCovers.size() > 16)
        m_knownCovers.removeFirst();
}

void WebServer::serveAvatar(QTcpSocket* socket, const HttpRequestHead& request)
{
    // Once a fetch has succeeded the avatar is kept for the life of the server. Until then every
    // request asks the catalogue again.
    if (!m_avatar.isEmpty()) {
        replyPicture(socket, request, m_avatar, 86400);
        return;
    }
    // The guests' avatar is the catalogue's default, served from here so
    // that every member can reach it.
    const std::string url = m_options.musicApiBase + "/avatar/default.png";
    onWorker(
        socket, [url] { return QByteArray::fromStdString(HttpGetBytes(url)); },
        [this, request](QTcpSocket* s, const QByteArray& bytes) {
            if (!pictureType(bytes).isEmpty())
                m_avatar = bytes;
            replyPicture(s, request, bytes, 86400);
        });
}

void WebServer::handleApi(QTcpSocket* socket, const HttpRequestHead& request)
{
    // The leading "/api/" is cut off.
    const QString name = request.path.mid(5);
    if (name == QLatin1String("display-events") && request.method == "GET") {
        // Displays open their feed without a token, and openFeed treats the empty token as a
        // display.
        openFeed(socket, {});
        return;
    }
    QJsonObject body;
    QString token;
    if (request.method == "POST") {
        // JSON only: a form on another site cannot post it without asking.
        if (!request.headers.value("content-type").startsWith("application/json")) {
            replyJson(socket, request, 400, {{"error", QStringLiteral("请求格式错误")}});
            return;
        }
        // A body that is unparsable or not an object becomes an empty object, so its fields read
        // as empty and the checks below refuse them.
        body = QJsonDocument::fromJson(request.body).object();
        token = body.value("token").toString();
    } else if (request.method == "GET") {
        token = request.query.queryItemValue(QStringLiteral("token"));
    } else {
        replyJson(socket, request, 405, {{"error", QStringLiteral("请求方式错误")}});
        return;
    }

    if (name == QLatin1String("join") && request.method == "POST") {
        const WebGuests::Result r = m_guests->join(body.value("nickname").toString(), peerAddress(socket));
        replyResult(socket, request, r, {{"token", r.token}});
        return;
    }
    // A missing or unknown token gives a null session, and the handlers below report that through
    // live().
    GuestSession* s = m_guests->find(token);
    // The feed is opened before heard, because openFeed marks a found session as heard by itself.
    if (name == QLatin1String("events") && request.method == "GET") {
        openFeed(socket, token);
        return;
    }
    if (s)
        m_guests->heard(s);
    if (name == QLatin1String("alive") && request.method == "POST") {
        replyResult(socket, request, m_guests->live(s));
    } else if (name == QLatin1String("say") && request.method == "POST") {
        // An emoticon takes precedence over a picture, and a picture over text, when a body
        // carries more than one.
        if (body.contains("emoticon"))
            replyResult(socket, request, m_guests->sendEmoticon(s, body.value("emoticon").toInt()));
        else if (body.contains("picture"))
            replyResult(socket, request, m_guests->sendPicture(s, body.value("picture").toString().toLatin1()));
        else
            replyResult(socket, request, m_guests->sendText(s, body.value("text").toString()));
    } else if (name == QLatin1String("search") && request.method == "GET") {
        search(socket, request, s);
    } else if (name == QLatin1String("request") && request.method == "POST") {
        this->request(socket, request, s, body);
    } else if (name == QLatin1String("skip") && request.method == "POST") {
        replyResult(socket, request, m_guests->skip(s));
    } else if (name == QLatin1String("leave") && request.method == "POST") {
        // Leaving always answers ok, also for an unknown token, so a page that leaves twice sees
        // no error.
        m_guests->leave(token);
        replyJson(socket, request, 200, {{"ok", true}});
    } else {
        replyJson(socket, request, 404, {{"error", QStringLiteral("没有这个操作")}});
    }
}

void WebServer::search(QTcpSocket* socket, const HttpRequestHead& request, GuestSession* session)
{
    if (WebGuests::Result r = m_guests->maySearch(session); !r.ok()) {
        replyResult(socket, request, r);
        return;
    }
    const QString words = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).trimmed();
    if (words.isEmpty()) {
        replyJson(socket, request, 400, {{"error", QStringLiteral("歌曲名称不能为空！")}});
        return;
    }
    // A negative or unparsable offset becomes 0.
    const int offset = std::max(0, request.query.queryItemValue(QStringLiteral("offset")).toInt());
    const std::string base = m_options.musicApiBase;
    // The keywords are cut to 100 characters before they go to the catalogue.
    const std::string keywords = words.left(100).toStdString();
    onWorker(
        socket,
        [base, keywords, offset] {
            QJsonArray songs;
            for (const SongInfo& s : MusicApi(base).SearchSongs(keywords, offset))
                songs.append(QJsonObject{{"name", QString::fromStdString(s.name)},
                                         {"artists", QString::fromStdString(s.artists)},
                                         {"album", QString::fromStdString(s.album)},
                                         {"id", QString::fromStdString(s.id)}});
            return json({{"songs", songs}});
        },
        [this, request](QTcpSocket* s, const QByteArray& result) {
            reply(s, request, 200, "application/json; charset=utf-8", result, "Cache-Control: no-store\r\n");
        });
}

void WebServer::request(QTcpSocket* socket, const HttpRequestHead& request, GuestSession* session,
                        const QJsonObject& body)
{
    if (WebGuests::Result r = m_guests->mayRequest(session); !r.ok()) {
        replyResult(socket, request, r);
        return;
    }
    // Only the id is taken from the page: the title shown to the room is the
    // catalogue's for that id, whatever name the page sent with it.
    const QString id = body.value("id").toString();
    // An id with anything but digits, or with more than 24 of them, is refused before any lookup.
    if (!allDigits(id) || id.size() > 24) {
        replyJson(socket, request, 400, {{"error", QStringLiteral("当前歌曲失效！无法点播！")}});
        return;
    }
    // As the desktop client: only a song with a stream address is requested.
    const std::string base = m_options.musicApiBase;
    // The token crosses to the reply instead of the session pointer, since the session may be
    // removed while the lookup runs. find then returns null, and sendRequest refuses the request
    // through live().
    const QString token = session->token();
    onWorker(
        socket,
        [base, id] {
            const MusicApi api(base);
            if (api.GetSongUrl(id.toStdString()).empty())
                return QByteArray();
            // Name and artists come from the first song of the detail response. Any missing level
            // yields an empty name, which the reply treats as an invalid song.
            const QJsonObject song = QJsonDocument::fromJson(QByteArray::fromStdString(
                                                                 HttpGetText(api.songDetailUrl(id.toStdString()))))
                                         .object()
                                         .value("songs")
                                         .toArray()
                                         .first()
                                         .toObject();
            std::vector<std::string> artists;
            for (const auto& a : song.value("ar").toArray())
                artists.push_back(a.toObject().value("name").toString().toStdString());
            return json({{"name", song.value("name").toString()},
                         {"artists", QString::fromStdString(JoinArtists(artists))}});
        },
        [this, request, token, id](QTcpSocket* s, const QByteArray& found) {
            const QJsonObject song = QJsonDocument::fromJson(found).object();
            const QString name = song.value("name").toString();
            if (name.isEmpty()) {
                replyJson(s, request, 400, {{"error", QStringLiteral("当前歌曲失效！无法点播！")}});
                return;
            }
            // sendRequest runs the request checks again, so a ban or an interval that changed
            // during the lookup still applies.
            replyResult(s, request, m_guests->sendRequest(m_guests->find(token), name, song.value("artists").toString(), id),
                        {{"message", QStringLiteral("点播歌曲《") + name + QStringLiteral("》成功！")}});
        });
}

void WebServer::openFeed(QTcpSocket* socket, const QString& token)
{
    QJsonObject first;
    if (token.isEmpty()) {
        // A display starts from the shared room mirror, plus the join address and the queue times.
        first = m_display.state();
        first.insert("guestUrl", guestUrl());
        first.insert("times", m_times);
    } else if (GuestSession* s = m_guests->find(token)) {
        m_guests->heard(s);
        // A page of a kicked or ended session gets one last event, and its connection is then
        // closed.
        if (s->state() == GuestSession::State::Kicked) {
            first = {{"t", "kicked"}};
        } else if (s->state() != GuestSession::State::Joined) {
            first = {{"t", "gone"}};
        } else {
            first = s->mirror().state();
            first.insert("nickname", s->nickname());
            first.insert("times", m_times);
        }
    } else {
        // Without a session, the remembered kicked set decides, so a page that slept through its
        // kick still learns of it.
        first = {{"t", m_guests->wasKicked(token) ? "kicked" : "gone"}};
    }
    // From here on the socket is a feed, and request parsing and request deadlines no longer apply
    // to it.
    socket->setProperty("feed", true);
    m_buffers.remove(socket);
    // The retry field asks the browser to reconnect two seconds after the stream drops.
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n"
                  "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: keep-alive\r\n\r\n"
                  "retry: 2000\n\n" +
                  sseEvent(first));
    // The first event (the whole state, pictures of the chat included) may
    // be large on its own: only what comes on top of it counts.
    socket->setProperty("feedAllowance", socket->bytesToWrite() + m_options.maxFeedBacklog);
    const QString kind = first.value("t").toString();
    if (kind == QLatin1String("gone") || kind == QLatin1String("kicked")) {
        socket->disconnectFromHost();
        return;
    }
    // A few feeds per page (tabs, reconnects), a few displays: the oldest
    // gives way.
    const int most = token.isEmpty() ? m_options.maxDisplays : m_options.maxFeedsPerGuest;
    auto& feeds = m_feeds[token];
    int open = 0;
    for (auto it = feeds.rbegin(); it != feeds.rend(); ++it)
        if (*it && ++open >= most)
            endFeed(*it);
    feeds.push_back(socket);
}

bool WebServer::writeFeed(QTcpSocket* socket, const QByteArray& bytes)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return false;
    // A page that stopped reading (asleep, frozen) would have the room
    // buffered here without end: its feed is cut instead, and the browser
    // opens a new one, with the whole state, once the page runs again.
    if (socket->bytesToWrite() > socket->property("feedAllowance").toLongLong()) {
        socket->abort();
        return false;
    }
    socket->write(bytes);
    return true;
}

void WebServer::pushTo(const QString& token, const QJsonObject& event)
{
    // Events for tokens that have no open feed are dropped.
    if (token.isEmpty() || !m_feeds.contains(token))
        return;
    if (event.value("t").toString() == QLatin1String("users") && m_options.usersEveryMs > 0) {
        // While the timer runs, only the latest users event per token is kept and earlier ones are
        // overwritten, so a guest gets only the newest list.
        m_pendingUsers.insert(token, event);
        if (!m_usersTimer.isActive())
            m_usersTimer.start(m_options.usersEveryMs);
        return;
    }
    writeEvent(token, event);
}

void WebServer::flushUsers()
{
    // The pending map is swapped out before writing, so events queued during the writes start a
    // new batch.
    const auto pending = std::exchange(m_pendingUsers, {});
    for (auto it = pending.begin(); it != pending.end(); ++it)
        writeEvent(it.key(), it.value());
}

void WebServer::writeEvent(const QString& token, const QJsonObject& event)
{
    const auto feeds = m_feeds.constFind(token);
    if (feeds == m_feeds.constEnd())
        return;
    // When the same event is written for several tokens in a row, it is encoded only once.
    if (event != m_lastEvent) {
        m_lastEvent = event;
        m_lastEventBytes = sseEvent(event);
    }
    const QString t = event.value("t").toString();
    // After a kicked, lost or gone event the feed is ended, since nothing more will come for it.
    const bool last = t == QLatin1String("kicked") || t == QLatin1String("lost") || t == QLatin1String("gone");
    for (const auto& socket : *feeds)
        if (writeFeed(socket, m_lastEventBytes) && last)
            endFeed(socket);
}

void WebServer::endFeed(QTcpSocket* socket)
{
    socket->disconnectFromHost();
    // What is still waiting goes out first, but a page that reads no more
    // would hold the connection (out of the count of feeds) for ever.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        QTimer::singleShot(m_options.idleMs, socket, [socket] { socket->abort(); });
}

qsizetype WebServer::feedCount() const
{
    qsizetype n = 0;
    for (const auto& feeds : m_feeds)
        n += static_cast<qsizetype>(feeds.size());
    return n;
}

void WebServer::pushDisplay(const QJsonObject& event)
{
    const QByteArray bytes = sseEvent(event);
    // Displays are the feeds under the empty token.
    for (const auto& socket : m_feeds.value(QString()))
        writeFeed(socket, bytes);
}

void WebServer::setListen(ListenService* listen)
{
    m_listen = listen;
    // Listen events go to every guest feed and never to displays.
    connect(listen, &ListenService::listenEvent, this, &WebServer::pushGuests);
}

void WebServer::setQueueTimes(const QJsonObject& event)
{
    // The times are kept so that feeds opened later start with them.
    m_times = event;
    pushDisplay(event);
    pushGuests(event);
}

void WebServer::tellNext(ConnectionHandle handle, const QString& songName)
{
    // Only the first joined guest with an open feed whose room connection matches is told. A guest
    // with no feed open hears nothing.
    for (auto it = m_feeds.cbegin(); it != m_feeds.cend(); ++it) {
        const GuestSession* s = it.key().isEmpty() ? nullptr : m_guests->find(it.key());
        if (s && s->state() == GuestSession::State::Joined && s->handle() == handle) {
            pushTo(it.key(), {{"t", "next"}, {"song", songName}});
            return;
        }
    }
}

void WebServer::pushGuests(const QJsonObject& event)
{
    const QByteArray bytes = sseEvent(event);
    for (auto it = m_feeds.cbegin(); it != m_feeds.cend(); ++it)
        if (!it.key().isEmpty()) // the displays play nothing
            for (const auto& socket : it.value())
                writeFeed(socket, bytes);
}

void WebServer::roomMessage(std::string_view command, std::string_view payload)
{
    const QJsonObject e = eventFromMessage(command, payload);
    // Only what the room shows everyone; a member's own messages never
    // come this way, and a kick is nobody else's business.
    const QString t = e.value("t").toString();
    if (e.isEmpty() || t == QLatin1String("kicked") || t == QLatin1String("ban"))
        return;
    if (t == QLatin1String("now"))
        rememberCover(e.value("cover").toString());
    // The mirror keeps the event for displays that open later and returns it for those already
    // open.
    pushDisplay(m_display.apply(e));
}

void WebServer::ping()
{
    for (auto it = m_feeds.begin(); it != m_feeds.end();) {
        // Closed and deleted sockets are pruned here, so m_feeds and the feed count used by the
        // connection cap shrink within one ping interval.
        std::erase_if(
            *it, [](const QPointer<QTcpSocket>& s) { return !s || s->state() != QAbstractSocket::ConnectedState; });
        for (const auto& socket : *it)
            writeFeed(socket, ": ping\n\n");
        // A token with no feeds left is dropped, and pushTo ignores it until a feed opens again.
        it = it->empty() ? m_feeds.erase(it) : std::next(it);
    }
}

} // namespace lirune::server
