/*
 * Parses one HTTP/1.x request off the front of a connection's byte buffer and builds whole
 * responses as byte strings. takeRequest is called each time bytes arrive; it leaves the buffer
 * untouched until the head and the whole body are there, then removes exactly that request, so a
 * pipelined next one stays at the front.
 */
#include "server/web/http_exchange.h"

#include <QUrl>

namespace lirune::server {

namespace {

// Checked only while the blank line ending the head is still missing: more than 16 KiB with no end
// yet is refused rather than kept.
constexpr qsizetype kMaxHead = 16 * 1024;

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    // Any other code, such as the 416 the audio answer uses, goes out with the reason word Error.
    default:
        return "Error";
    }
}

} // namespace

int takeRequest(QByteArray& buffer, HttpRequestHead& out, qsizetype maxBody)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return buffer.size() > kMaxHead ? -1 : 0;
    // Lines are split on LF alone; trimming drops the CR before each.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    // The request line must be exactly method, target and version, e.g. GET /api/time?c=5
    // HTTP/1.1.
    if (first.size() != 3 || !first[2].startsWith("HTTP/1."))
        return -1;
    out = {};
    out.method = first[0];
    const QUrl url(QString::fromLatin1(first[1]));
    if (!url.isValid() || !first[1].startsWith('/'))
        return -1;
    out.path = url.path(QUrl::FullyDecoded);
    out.query = QUrlQuery(url.query(QUrl::FullyEncoded));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines with no name before a colon are skipped; a repeated header keeps its last value.
        if (colon <= 0)
            continue;
        out.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // HTTP/1.1 stays open unless the client says close; HTTP/1.0 closes unless it asks for
    // keep-alive.
    out.keepAlive = first[2] == "HTTP/1.1" ? out.headers.value("connection").toLower() != "close"
                                           : out.headers.value("connection").toLower() == "keep-alive";
    if (out.headers.contains("transfer-encoding"))
        return -1; // the pages never send chunked bodies
    bool ok = true;
    const qsizetype length =
        out.headers.contains("content-length") ? out.headers.value("content-length").toLongLong(&ok) : 0;
    if (!ok || length < 0 || length > maxBody)
        return -1;
    // E.g. a head ending at 100 with Content-Length 10 needs 114 bytes: the head, four CRLF bytes,
    // then the body.
    if (buffer.size() < end + 4 + length)
        return 0;
    out.body = buffer.mid(end + 4, length);
    buffer.remove(0, end + 4 + length);
    return 1;
}

QByteArray httpResponse(int status, const QByteArray& contentType, const QByteArray& body, bool keepAlive,
                        const QByteArray& extraHeaders)
{
    QByteArray r = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    if (!contentType.isEmpty())
        r += "Content-Type: " + contentType + "\r\n";
    r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    r += "X-Content-Type-Options: nosniff\r\n";
    r += "Referrer-Policy: no-referrer\r\n";
    // Inserted as given, so each extra header must already end in CRLF.
    r += extraHeaders;
    r += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    r += "\r\n";
    r += body;
    return r;
}

} // namespace lirune::server
