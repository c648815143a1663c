#pragma once
// The little HTTP/1.1 the pages need: one request read from a socket's
// bytes, one response written back. Bodies are bounded; anything odd is a
// 400 and the connection closes.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrlQuery>

namespace lirune::server {

struct HttpRequestHead {
    QByteArray method;
    QString path; // decoded, without the query
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    bool keepAlive = true;
};

// Reads one whole request from the front of `buffer` and removes it.
// Returns 1 when a request was read, 0 when more bytes are needed, -1 when
// the bytes are not a request we accept (the connection is then closed).
int takeRequest(QByteArray& buffer, HttpRequestHead& out, qsizetype maxBody);

// A complete response with the headers every answer carries.
QByteArray httpResponse(int status, const QByteArray& contentType, const QByteArray& body, bool keepAlive,
                        const QByteArray& extraHeaders = {});

} // namespace lirune::server
