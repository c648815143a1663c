#pragma once
// Listening along on the web port: the server's clock for NTP-style sync
// (/api/time), where the room's song is (/api/listen, and an event for the
// feeds whenever it moves), a feed of only that for programs that are no
// guests (/api/listen-events), and the audio of the song now playing
// (/listen/audio/SONG, with Range). Only the current song is served: its
// bytes are fetched once, on the first listener's request, from where the
// room's player has them, and dropped, with every transfer of them, as soon
// as the room moves on.
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <optional>
#include <vector>

#include "server/core/playback/play_clock.h"
#include "server/web/http_exchange.h"

class QTcpSocket;

namespace lirune::server {

// The bytes a Range header asks of `size` bytes, as [first, end); no value
// when it asks for none of them (416). An absent or odd header (several
// ranges, another unit) is the whole file, as the standard lets a server do.
struct ByteRange {
    qint64 first = 0;
    qint64 end = 0;
    bool partial = false;
};
std::optional<ByteRange> byteRange(const QByteArray& header, qint64 size);

class ListenService : public QObject {
    Q_OBJECT
public:
    struct Options {
        qint64 maxSongBytes = 256LL * 1024 * 1024;
        int fetchTimeoutSeconds = 120;
        int maxListenFeeds = 64;
        int stallMs = 60000; // a listener that takes no bytes this long is cut
    };

    explicit ListenService(PlayClock& clock, QObject* parent = nullptr) : ListenService(clock, Options{}, parent) {}
    ListenService(PlayClock& clock, Options options, QObject* parent = nullptr);

    // Takes the request when it is one of ours; the answer may follow later.
    // A socket it keeps open (a feed, a song being sent) is marked "feed".
    bool handle(QTcpSocket* socket, const HttpRequestHead& request);

    // The feeds' event: {t: "listen", song, playing, pos, at, dur}.
    QJsonObject event() const;

signals:
    // For the room's feeds.
    void listenEvent(const QJsonObject& event);

private:
    struct Transfer {
        QPointer<QTcpSocket> socket;
        qint64 next = 0;
        qint64 end = 0; // one past the last byte
        double lastMs = 0;
    };
    struct Waiting {
        QPointer<QTcpSocket> socket;
        HttpRequestHead request;
    };

    void onMoved(bool songChanged);
    void serveAudio(QTcpSocket* socket, const HttpRequestHead& request, ChannelHandle song);
    void fetch(ChannelHandle song);
    void fetched(ChannelHandle song, const QByteArray& bytes);
    void answerAudio(QTcpSocket* socket, const HttpRequestHead& request);
    void pump(QTcpSocket* socket);
    void openFeed(QTcpSocket* socket);
    static void refuse(QTcpSocket* socket, const HttpRequestHead& request, int status, const QByteArray& text);

    PlayClock& m_clock;
    Options m_options;
    // The current song's bytes, once fetched.
    ChannelHandle m_bytesSong = 0;
    QByteArray m_bytes;
    QByteArray m_type;
    ChannelHandle m_fetching = 0;
    std::vector<Waiting> m_waiting;
    QHash<QTcpSocket*, Transfer> m_transfers;
    std::vector<QPointer<QTcpSocket>> m_feeds;
    QTimer m_stallCheck;
};

} // namespace lirune::server
