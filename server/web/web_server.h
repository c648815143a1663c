#pragma once
// The room's web side on a port of its own: the guest page at "/", the room
// display at "/display", their scripts and pictures, the guests' actions and
// one live feed per page (server-sent events). Everything runs on the thread
// that owns it; catalogue look-ups run on workers and come back to it.
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <memory>
#include <string_view>

#include "common/default_ports.h"
#include "common/service_settings.h"
#include "server/web/http_exchange.h"
#include "server/web/qr_code.h"
#include "server/web/room_mirror.h"
#include "server/web/web_guests.h"

class QTcpServer;

namespace lirune::server {
class ListenService;
}
class QTcpSocket;

namespace lirune::server {

class WebServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        quint16 port = ports::kWeb; // 0 with `anyPort` picks a free one (tests)
        bool anyPort = false;
        QHostAddress bind = QHostAddress::Any;
        QString publicHost = QStringLiteral("127.0.0.1"); // the LAN address phones use
        std::string musicApiBase = defaultCatalogueBase();
        std::string radioApiBase = defaultCatalogueBase();
        WebGuests::Options guests;
        qsizetype maxBody = 256 * 1024; // a 100 KB picture as Base64 in JSON fits
        // Feeds included: a page's feed for each guest the room takes, and
        // room besides for requests and displays.
        int maxConnections = 1200;
        int maxFeedsPerGuest = 4;
        int maxDisplays = 16;
        // Bytes a feed may have waiting to be sent on top of its first event;
        // a page that stopped reading (asleep, frozen) past this is closed,
        // and its browser starts the feed afresh when it wakes. A burst of
        // chat pictures on a slow link stays well inside.
        qint64 maxFeedBacklog = 1024 * 1024;
        // The online list a page is sent at most this often: a wave of
        // joins sends each page the last list, not one list per join.
        int usersEveryMs = 300;
        int idleMs = 30000; // a request connection silent this long is closed
        int pingMs = 15000;
        // A whole request (head and body) must arrive this long after its
        // first byte, or after the connection opened; what trickles in
        // meanwhile does not move it. 0: off.
        int requestMs = 10000;
        // Connections (feeds included) one address may hold; the machine's
        // own 127.0.0.1 and ::1 are exempt. 0: off.
        int connectionsPerAddress = 32;
        // A cover fetched for the pages: at most this large, this quickly.
        qint64 maxCoverBytes = 2 * 1024 * 1024;
        int coverMs = 5000;
        // Names the pages may be reached by besides IP addresses, localhost
        // and the machine's own names; any other Host header is answered 421,
        // so a page from elsewhere cannot reach the room by rebinding a name.
        QStringList hostNames;
    };

    explicit WebServer(Options options, QObject* parent = nullptr);
    ~WebServer() override;

    bool start();
    void stop();
    bool isListening() const;
    QString errorText() const { return m_error; }
    quint16 port() const;
    // The guest page's address, as the QR code carries it.
    QString guestUrl() const;
    QrCode qrCode() const { return QrCode::encode(guestUrl()); }
    WebGuests* guests() { return m_guests.get(); }

    // Every message the room sends to all its members, for the display.
    void roomMessage(std::string_view command, std::string_view payload);
    void setGroupName(const QString& name) { m_display.setGroupName(name); }
    const RoomMirror& displayMirror() const { return m_display; }
    // The queue with when each row plays ({"t":"times"}), for every page now
    // and every page that opens later.
    void setQueueTimes(const QJsonObject& event);
    // The guest on the room's connection `handle` is next with `songName`:
    // its pages say so.
    void tellNext(ConnectionHandle handle, const QString& songName);
    // Listening along: its requests, and its events in the guests' feeds.
    void setListen(ListenService* listen);

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    // Closes the request connections whose deadline has passed.
    void sweep();
    bool hostAllowed(const HttpRequestHead& request) const;
    void setDeadline(QTcpSocket* socket, int ms);
    void handle(QTcpSocket* socket, const HttpRequestHead& request);
    void handleApi(QTcpSocket* socket, const HttpRequestHead& request);
    void openFeed(QTcpSocket* socket, const QString& token);
    void pushTo(const QString& token, const QJsonObject& event);
    void writeEvent(const QString& token, const QJsonObject& event);
    void flushUsers();
    void pushDisplay(const QJsonObject& event);
    // To every guest's feeds.
    void pushGuests(const QJsonObject& event);
    // Writes to an open feed; false when it is closed or was cut for not reading.
    bool writeFeed(QTcpSocket* socket, const QByteArray& bytes);
    // Closes a feed once its last bytes are out, or after the idle time.
    void endFeed(QTcpSocket* socket);
    qsizetype feedCount() const;
    void ping();
    void serveResource(QTcpSocket* socket, const HttpRequestHead& request, const QString& name, const QByteArray& type);
    void serveCover(QTcpSocket* socket, const HttpRequestHead& request);
    // Keeps a cover the room showed when it is one of the catalogue's own cover routes.
    void rememberCover(const QString& ref);
    void serveAvatar(QTcpSocket* socket, const HttpRequestHead& request);
    void search(QTcpSocket* socket, const HttpRequestHead& request, GuestSession* session);
    void request(QTcpSocket* socket, const HttpRequestHead& request, GuestSession* session, const QJsonObject& body);
    void reply(QTcpSocket* socket, const HttpRequestHead& request, int status, const QByteArray& type,
               const QByteArray& body, const QByteArray& extraHeaders = {});
    // The picture's bytes with their type, or 404 when they are no picture.
    void replyPicture(QTcpSocket* socket, const HttpRequestHead& request, const QByteArray& bytes, int maxAgeSeconds);
    void replyJson(QTcpSocket* socket, const HttpRequestHead& request, int status, const QJsonObject& body);
    void replyResult(QTcpSocket* socket, const HttpRequestHead& request, const WebGuests::Result& result,
                     QJsonObject done = {});
    // Runs `work` on a worker and `then` here with its result, unless the
    // socket has gone meanwhile.
    void onWorker(QTcpSocket* socket, std::function<QByteArray()> work,
                  std::function<void(QTcpSocket*, const QByteArray&)> then);
    static QString peerAddress(const QTcpSocket* socket);

    Options m_options;
    QString m_error;
    QTcpServer* m_server = nullptr;
    std::unique_ptr<WebGuests> m_guests;
    RoomMirror m_display;
    // Open feeds by guest token, oldest first; the displays' under the empty
    // token. A guest's event looks up its own feeds, not every feed.
    QHash<QString, std::vector<QPointer<QTcpSocket>>> m_feeds;
    // The last event a guest's feed was sent, as sent: an event the room sent
    // to everyone reaches each guest as the same object, written out once.
    QJsonObject m_lastEvent;
    QByteArray m_lastEventBytes;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    ListenService* m_listen = nullptr;
    QJsonObject m_times;              // the last queue times, for feeds that open later
    QHash<QString, int> m_perAddress; // open connections of each limited address
    QSet<QString> m_hostNames;        // lower case
    QStringList m_knownCovers;        // the covers the room has shown, newest last
    QHash<QString, QByteArray> m_covers; // a few recent covers by reference
    QStringList m_coverOrder;
    QByteArray m_avatar;
    QHash<int, QByteArray> m_emoticons;
    QTimer m_ping;
    QTimer m_sweep;
    QTimer m_usersTimer;
    QHash<QString, QJsonObject> m_pendingUsers; // by guest token
    QElapsedTimer m_clock;
};

} // namespace lirune::server
