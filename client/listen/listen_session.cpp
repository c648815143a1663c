/*
 * Plays the room's song through an embedded mpv player, kept in step with the server's clock.
 * start() creates the player, runs eight clock exchanges against /api/time, opens the
 * /api/listen-events feed and starts a 50 ms tick and a 20 s resync. Each listen event replaces
 * the room state and runs tick(), which loads, pauses, seeks or speed-trims the player so that
 * what is heard matches the room's position. drainEvents() tracks when a load or seek has landed
 * and reloads after a file ends with an error or at its end; stop() resets all of this.
 */
#include "listen_session.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <mpv/client.h>

#include "common/mpv_quiet_player.h"

namespace lirune::client {

namespace {

void setOption(mpv_handle* mpv, const char* name, const std::string& value)
{
    mpv_set_option_string(mpv, name, value.c_str());
}

} // namespace

double ListenSession::steadyMs()
{
    using namespace std::chrono;
    // steady_clock never goes back, so clock exchanges and the room position are not moved by
    // changes to the wall clock.
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

ListenSession::ListenSession(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
    connect(&m_tick, &QTimer::timeout, this, &ListenSession::tick);
    // Clocks drift apart slowly; a few samples a minute keep them together.
    connect(&m_resync, &QTimer::timeout, this, [this] { measure(3); });
}

ListenSession::~ListenSession()
{
    stop();
}

bool ListenSession::start()
{
    if (m_mpv)
        return true;
    m_mpv = createQuietPlayer();
    if (!m_mpv)
        return false;
    // The speed trims keep the pitch; the filter stays in place, so a trim
    // never rebuilds the chain (which would jump the position).
    setOption(m_mpv, "af", "scaletempo2");
    setOption(m_mpv, "volume", std::to_string(std::clamp(m_options.volume, 0, 100)));
    if (!m_options.audioOutput.empty())
        setOption(m_mpv, "ao", m_options.audioOutput);
    if (mpv_initialize(m_mpv) < 0) {
        // A player that failed to initialise is destroyed here, so m_mpv stays null and every
        // other method returns early.
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
        return false;
    }
    mpv_set_wakeup_callback(
        m_mpv,
        [](void* ctx) {
            // mpv calls this from its own thread; queuing the call runs drainEvents on the thread
            // that owns this object.
            QMetaObject::invokeMethod(static_cast<ListenSession*>(ctx), &ListenSession::drainEvents,
                                      Qt::QueuedConnection);
        },
        this);
    // The clock estimate starts empty, so tick() reports no offset until the first exchange
    // answers.
    m_sync.clear();
    measure(8);
    openFeed();
    m_tick.start(50);
    m_resync.start(20000);
    return true;
}

void ListenSession::stop()
{
    m_tick.stop();
    m_resync.stop();
    if (m_feed) {
        // m_feed is cleared before abort(), so the finished handler sees another reply and does
        // not schedule a reopen.
        QNetworkReply* feed = m_feed;
        m_feed = nullptr;
        feed->abort();
        feed->deleteLater();
    }
    if (m_mpv) {
        // Removing the callback stops further drains from being queued; drainEvents also returns
        // early once m_mpv is null.
        mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
        emit offsetChanged(std::nullopt);
    }
    m_room.reset();
    m_song = 0;
    m_loaded = false;
    m_seeking = false;
    m_paused = true;
    m_speed = 1.0;
}

void ListenSession::setVolume(int volume)
{
    m_options.volume = std::clamp(volume, 0, 100);
    if (!m_mpv)
        return;
    double v = m_options.volume;
    mpv_set_property(m_mpv, "volume", MPV_FORMAT_DOUBLE, &v);
}

void ListenSession::measure(int rounds)
{
    if (!m_mpv || rounds <= 0)
        return;
    const double t0 = steadyMs();
    // t0 goes into the query string; the answer's r and s fields are the server's times, which go
    // into the clock estimate together with t0 and t3.
    QNetworkRequest request(QUrl(m_options.base + QStringLiteral("/api/time?c=") + QString::number(t0, 'f', 3)));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_net.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, t0, rounds] {
        const double t3 = steadyMs();
        reply->deleteLater();
        if (!m_mpv)
            return;
        const QJsonObject o = QJsonDocument::fromJson(reply->readAll()).object();
        // A failed or malformed exchange is skipped but still uses up a round, so the chain ends
        // after the given count of answers.
        if (reply->error() == QNetworkReply::NoError && o.contains("r") && o.contains("s"))
            m_sync.add(t0, o.value("r").toDouble(), o.value("s").toDouble(), t3);
        measure(rounds - 1);
    });
}

void ListenSession::openFeed()
{
    if (!m_mpv)
        return;
    QNetworkRequest request(QUrl(m_options.base + QStringLiteral("/api/listen-events")));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", "text/event-stream");
    m_feedBuffer.clear();
    QNetworkReply* reply = m_net.get(request);
    m_feed = reply;
    connect(reply, &QNetworkReply::readyRead, this, &ListenSession::onFeedBytes);
    // Only the current feed may reopen; an aborted or replaced reply finds m_feed changed and just
    // deletes itself.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (m_feed != reply)
            return;
        m_feed = nullptr;
        // The server went away or the feed was cut: ask again shortly, and
        // the first event of the new feed says where the song is then.
        QTimer::singleShot(1000, this, &ListenSession::openFeed);
    });
}

void ListenSession::onFeedBytes()
{
    if (!m_feed)
        return;
    m_feedBuffer += m_feed->readAll();
    if (m_feedBuffer.size() > 1024 * 1024)
        m_feedBuffer.clear(); // not a feed of ours
    // Events end with a blank line. Each complete block is cut off and its data: lines are parsed
    // as JSON, while a partial block waits for the next read.
    for (qsizetype end; (end = m_feedBuffer.indexOf("\n\n")) >= 0;) {
        const QByteArray block = m_feedBuffer.left(end);
        m_feedBuffer.remove(0, end + 2);
        for (const QByteArray& line : block.split('\n'))
            if (line.startsWith("data: "))
                roomEvent(QJsonDocument::fromJson(line.mid(6)).object());
    }
}

void ListenSession::roomEvent(const QJsonObject& e)
{
    if (e.value("t").toString() != QLatin1String("listen"))
        return;
    // The whole event replaces the room state, and tick() reacts at once instead of waiting up to
    // 50 ms.
    m_room = e;
    tick();
}

double ListenSession::roomPosition() const
{
    // Needs m_room and a clock offset to be set; tick() and nearTheEnd() check both first.
    const QJsonObject& r = *m_room;
    const double pos = r.value("pos").toDouble();
    if (!r.value("playing").toBool())
        return pos;
    // The room was at pos when the server's clock read at. Our steady time plus the offset gives
    // server time now. For example, pos 10 s, at 5000, now 4000 and offset 1500 give 10 + 500/1000
    // = 10.5 s.
    const double p = pos + (steadyMs() + *m_sync.offset() - r.value("at").toDouble()) / 1000.0;
    const double dur = r.value("dur").toDouble();
    return dur > 0 ? std::min(p, dur) : p;
}

bool ListenSession::nearTheEnd() const
{
    if (!m_room || !m_sync.offset())
        return false;
    const double dur = m_room->value("dur").toDouble();
    return dur > 0 && roomPosition() >= dur - 0.5;
}

double ListenSession::heardNow() const
{
    if (!m_mpv)
        return 0;
    // audio-pts is worked out when asked, from what the output still holds.
    double pts = 0;
    // Falls back to time-pos when audio-pts cannot be read, and gives 0 when neither can.
    if (mpv_get_property(m_mpv, "audio-pts", MPV_FORMAT_DOUBLE, &pts) < 0 &&
        mpv_get_property(m_mpv, "time-pos", MPV_FORMAT_DOUBLE, &pts) < 0)
        return 0;
    return pts;
}

QByteArray ListenSession::Sample::jsonLine() const
{
    return QStringLiteral("{\"at\":%1,\"heard\":%2,\"song\":%3,\"playing\":%4}\n")
        .arg(steadyMs, 0, 'f', 3)
        .arg(heard, 0, 'f', 6)
        .arg(song)
        .arg(playing ? QStringLiteral("true") : QStringLiteral("false"))
        .toUtf8();
}

ListenSession::Sample ListenSession::sample() const
{
    return {steadyMs(), heardNow(), m_song, m_loaded && !m_seeking && !m_paused};
}

void ListenSession::tick()
{
    if (!m_mpv)
        return;
    if (!m_room || !m_sync.offset()) {
        emit offsetChanged(std::nullopt);
        return;
    }
    const qint64 song = m_room->value("song").toInteger();
    if (song == 0 || !m_room->value("audio").toBool()) {
        if (m_song)
            unload();
        emit offsetChanged(std::nullopt);
        return;
    }
    const bool playing = m_room->value("playing").toBool();
    const double target = roomPosition();
    if (song != m_song) {
        // A new song loads straight at the room position, plus the learnt seek lead while the room
        // plays, and starts paused when the room is paused.
        loadSong(song, target + (playing ? m_seekLead : 0), !playing);
        emit offsetChanged(std::nullopt);
        return;
    }
    // Until mpv reports that playback restarted after a load or seek, positions are unreliable and
    // no correction runs.
    if (!m_loaded || m_seeking) {
        emit offsetChanged(std::nullopt);
        return;
    }
    if (!playing) {
        setPause(true);
        setSpeed(1.0);
        if (std::abs(heardNow() - target) > 0.05)
            seekTo(target);
        emit offsetChanged(std::nullopt);
        return;
    }
    const double dur = m_room->value("dur").toDouble();
    if (dur > 0 && target >= dur - 0.05)
        return;
    if (m_paused) {
        // Resuming from a pause seeks to the room position plus the seek lead before unpausing.
        seekTo(target + m_seekLead);
        setPause(false);
        emit offsetChanged(std::nullopt);
        return;
    }
    const double ahead = heardNow() - target;
    if (m_seekAimedAt >= 0) {
        // The first reading after a seek: how late it landed teaches the next.
        m_seekLead = std::clamp(m_seekLead - ahead, 0.0, 0.5);
        m_seekAimedAt = -1;
    }
    const Correction c = correctionFor(ahead);
    if (c.kind == Correction::Kind::Seek) {
        // After a seek the speed goes back to 1, and the next ticks wait for the seek to land
        // before measuring again.
        seekTo(target + m_seekLead);
        setSpeed(1.0);
    } else {
        setSpeed(c.speed);
    }
    emit offsetChanged(ahead * 1000);
}

void ListenSession::setPause(bool paused)
{
    if (m_paused == paused)
        return;
    int flag = paused ? 1 : 0;
    mpv_set_property(m_mpv, "pause", MPV_FORMAT_FLAG, &flag);
    m_paused = paused;
}

void ListenSession::setSpeed(double speed)
{
    if (m_speed == speed)
        return;
    mpv_set_property(m_mpv, "speed", MPV_FORMAT_DOUBLE, &speed);
    m_speed = speed;
}

void ListenSession::seekTo(double seconds)
{
    const std::string target = std::to_string(std::max(0.0, seconds));
    const char* cmd[] = {"seek", target.c_str(), "absolute+exact", nullptr};
    // If mpv refuses the seek, m_seeking stays false, so the next tick measures and corrects
    // again.
    if (mpv_command_async(m_mpv, 0, cmd) < 0)
        return;
    m_seeking = true;
    m_seekAimedAt = seconds;
}

void ListenSession::loadSong(qint64 song, double at, bool paused)
{
    const QByteArray url = (m_options.base + QStringLiteral("/listen/audio/%1").arg(song)).toUtf8();
    // The start applies to the file loaded next.
    mpv_set_property_string(m_mpv, "start", std::to_string(std::max(0.0, at)).c_str());
    int flag = paused ? 1 : 0;
    mpv_set_property(m_mpv, "pause", MPV_FORMAT_FLAG, &flag);
    m_paused = paused;
    const char* cmd[] = {"loadfile", url.constData(), "replace", nullptr};
    mpv_command(m_mpv, cmd);
    m_song = song;
    m_loaded = false;
    m_seeking = false;
    // A load while playing counts as a seek for learning the lead; a paused load does not.
    m_seekAimedAt = paused ? -1 : at;
}

void ListenSession::unload()
{
    const char* cmd[] = {"stop", nullptr};
    mpv_command(m_mpv, cmd);
    m_song = 0;
    m_loaded = false;
    m_seeking = false;
}

void ListenSession::drainEvents()
{
    if (!m_mpv)
        return;
    for (;;) {
        // A timeout of 0 only polls, so the loop takes every queued event and returns once mpv has
        // none left.
        mpv_event* ev = mpv_wait_event(m_mpv, 0);
        if (!ev || ev->event_id == MPV_EVENT_NONE)
            break;
        switch (ev->event_id) {
        case MPV_EVENT_PLAYBACK_RESTART:
            // Playing out from where the load or the seek took it.
            m_loaded = true;
            m_seeking = false;
            break;
        case MPV_EVENT_END_FILE: {
            m_loaded = false;
            m_seeking = false;
            // A load or a download that failed (the network dropped, the
            // room moved on meanwhile) leaves nothing playing: load the
            // room's song afresh a moment later, as the feed then has it.
            const int reason = static_cast<mpv_event_end_file*>(ev->data)->reason;
            if (reason == MPV_END_FILE_REASON_ERROR || reason == MPV_END_FILE_REASON_EOF)
                QTimer::singleShot(1000, this, [this, failed = m_song] {
                    if (m_mpv && m_song == failed && !m_loaded && !nearTheEnd()) {
                        m_song = 0;
                        tick();
                    }
                });
            break;
        }
        default:
            break;
        }
    }
}

} // namespace lirune::client
