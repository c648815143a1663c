#pragma once
// Listening along on this desktop: the room's song from the server's web
// port, played through libmpv in step with the room. The server's clock is
// learnt from /api/time, where the song is from /api/listen-events (a feed
// that starts again a second after it drops); every 50 ms the player is
// held to the room by the rules of correctionFor(). libmpv's wakeup only
// queues a drain of its events on this object's thread.
#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <optional>
#include <string>

#include "clock_sync.h"

struct mpv_handle;
class QNetworkReply;

namespace lirune::client {

class ListenSession : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString base;            // the web port: "http://HOST:PORT"
        std::string audioOutput; // libmpv's ao; empty for the system's, "null" for silence
        int volume = 100;        // 0..100
    };
    // What is heard now, for tests and the benchmark.
    struct Sample {
        double steadyMs = 0; // this process's steady clock
        double heard = 0;    // seconds into the song
        qint64 song = 0;
        bool playing = false;
        // One line of JSON, as --listen-trace and the benchmark's probe
        // write it: {"at": steady ms, "heard": s, "song": n, "playing": bool}.
        QByteArray jsonLine() const;
    };

    explicit ListenSession(Options options, QObject* parent = nullptr);
    ~ListenSession() override;

    bool start(); // false when the player cannot open
    void stop();
    bool running() const { return m_mpv != nullptr; }
    const QString& base() const { return m_options.base; }
    void setVolume(int volume);

    Sample sample() const;
    static double steadyMs();

signals:
    // Milliseconds ahead of the room (negative: behind); unset when not playing.
    void offsetChanged(std::optional<double> ms);

private:
    void openFeed();
    void onFeedBytes();
    void measure(int rounds);
    void roomEvent(const QJsonObject& e);
    void tick();
    void drainEvents();
    double roomPosition() const;
    bool nearTheEnd() const; // the room's song has (almost) ended
    double heardNow() const;
    void setPause(bool paused);
    void setSpeed(double speed);
    void seekTo(double seconds);
    void loadSong(qint64 song, double at, bool paused);
    void unload();

    Options m_options;
    mpv_handle* m_mpv = nullptr;
    QNetworkAccessManager m_net;
    QPointer<QNetworkReply> m_feed;
    QByteArray m_feedBuffer;
    QTimer m_tick;
    QTimer m_resync;
    ClockSync m_sync;

    std::optional<QJsonObject> m_room;
    qint64 m_song = 0;        // the song loaded
    bool m_loaded = false;    // it has started playing out
    bool m_seeking = false;   // a seek has not landed yet
    bool m_paused = true;
    double m_speed = 1.0;
    double m_seekLead = 0.03; // a seek lands this much later than asked: learnt
    double m_seekAimedAt = -1;
};

} // namespace lirune::client
