#pragma once
// A room for the desktop's listening along: the real server plays songs of a
// small library with a silent output and serves them on its web port. The
// fixture pairs the room player's readings (/api/listen) with what a
// listener hears, both on this machine's steady clock, and checks the
// offsets; the bounds leave room for a loaded machine (bench/web/run
// --listen --client measures them). A test says how its listener is read
// (heardNow, and listen() for what it heard since the last call).
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include "listen_session.h"
#include "room_server.h"
#include "test_audio.h"
#include "wait.h"

namespace lirune::client::test {

using lirune::test::waitFor;
using namespace std::chrono_literals;

class ListenRoomTest : public ::testing::Test {
protected:
    struct Reading {
        double at;
        double pos;
        qint64 song;
        bool playing;
    };

    static inline QTemporaryDir* library = nullptr;
    static inline RoomServer* room = nullptr;
    static inline quint16 webPort = 0;
    static inline QNetworkAccessManager* net = nullptr;
    static inline int guests = 0;

    static void SetUpTestSuite()
    {
        library = new QTemporaryDir;
        ASSERT_TRUE(QDir(library->path()).mkpath("Listen Band"));
        ASSERT_TRUE(lirune::test::makeToneMp3(library->filePath("Listen Band/Long Song.mp3"), 90, 330));
        ASSERT_TRUE(lirune::test::makeToneMp3(library->filePath("Listen Band/Short Song.mp3"), 40, 440));
        ASSERT_TRUE(lirune::test::makeToneMp3(library->filePath("Listen Band/Far Song.mp3"), 70, 550));
        webPort = freePort();
        room = new RoomServer;
        ASSERT_TRUE(room->start({"--music-dir", library->path(), "--catalog-port", "0", "--audio-output", "null",
                                 "--web-port", QString::number(webPort)}));
        ASSERT_TRUE(room->command("interval 0", "用户点歌时间限制"));
        net = new QNetworkAccessManager;
    }
    static void TearDownTestSuite()
    {
        delete net;
        delete room;
        delete library;
    }

    // What the listener hears this instant.
    virtual ListenSession::Sample heardNow() = 0;
    // Adds what the listener heard since the last call to `heard`.
    virtual void listen() { heard.push_back(heardNow()); }

    static QString base() { return QStringLiteral("http://127.0.0.1:%1").arg(webPort); }

    static QJsonObject call(const QByteArray& method, const QString& path, const QJsonObject& body = {})
    {
        QNetworkRequest request(QUrl(base() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = method == "POST" ? net->post(request, QJsonDocument(body).toJson()) : net->get(request);
        waitFor([reply] { return reply->isFinished(); });
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).object();
    }

    // A web guest who has just joined (one silent for half a minute has left).
    static QString joinGuest()
    {
        return call("POST", "/api/join", {{"nickname", QStringLiteral("点歌%1").arg(++guests)}})
            .value("token")
            .toString();
    }

    // A web guest says a line in the room.
    static void say(const QString& text)
    {
        const QString token = joinGuest();
        ASSERT_FALSE(token.isEmpty());
        ASSERT_TRUE(call("POST", "/api/say", {{"token", token}, {"text", text}}).value("ok").toBool());
    }

    // A web guest asks for the song.
    static void request(const QString& words)
    {
        const QString token = joinGuest();
        ASSERT_FALSE(token.isEmpty());
        const QJsonObject found = call("GET", "/api/search?token=" + token + "&q=" + words);
        const QJsonObject song = found.value("songs").toArray().first().toObject();
        const QJsonObject r = call("POST", "/api/request",
                                   {{"token", token},
                                    {"id", song.value("id")},
                                    {"name", song.value("name")},
                                    {"artists", song.value("artists")}});
        ASSERT_TRUE(r.value("ok").toBool()) << QJsonDocument(r).toJson().toStdString();
    }

    static QJsonObject state() { return call("GET", "/api/listen"); }

    // Plays the long song `words` finds now, skipping what holds the room
    // (the song before, a short one); the room's state once it plays.
    static QJsonObject playNext(const QString& words)
    {
        const qint64 before = state().value("song").toInteger();
        request(words);
        qint64 skipped = 0;
        QJsonObject now;
        waitFor([&] {
            now = state();
            const qint64 song = now.value("song").toInteger();
            const bool playing = now.value("playing").toBool();
            if (playing && now.value("audio").toBool() && song != before && now.value("dur").toDouble() > 50)
                return true;
            if (playing && song != skipped && (song == before || now.value("dur").toDouble() <= 50)) {
                skipped = song;
                room->command("skip", "已切歌");
            }
            return false;
        }, 30s);
        return now;
    }

    // Reads the room's player and the listener alternately for `ms`.
    void record(std::chrono::milliseconds ms)
    {
        const auto end = std::chrono::steady_clock::now() + ms;
        while (std::chrono::steady_clock::now() < end) {
            readRoom();
            listen();
            waitFor([] { return false; }, 40ms);
        }
        readRoom();
    }
    void readRoom()
    {
        const QJsonObject o = state();
        readings.push_back({o.value("readAt").toDouble(), o.value("reading").toDouble(),
                            o.value("song").toInteger(), o.value("playing").toBool()});
    }
    // Listener minus room, in ms, for each sample between two readings of
    // the same playing song.
    std::vector<double> offsets(size_t from = 0) const
    {
        std::vector<double> out;
        for (size_t i = from; i < heard.size(); ++i) {
            const ListenSession::Sample& h = heard[i];
            const auto after = std::lower_bound(readings.begin(), readings.end(), h.steadyMs,
                                                [](const Reading& r, double t) { return r.at < t; });
            if (!h.playing || after == readings.begin() || after == readings.end())
                continue;
            const Reading& a = *(after - 1);
            const Reading& b = *after;
            if (a.song != h.song || b.song != h.song || !a.playing || !b.playing || b.at - a.at > 500)
                continue;
            const double room = a.pos + (b.pos - a.pos) * (h.steadyMs - a.at) / (b.at - a.at);
            out.push_back((h.heard - room) * 1000);
        }
        return out;
    }
    // Whether the listener's latest sample is within `ms` of the room.
    bool inStep(double ms)
    {
        readRoom();
        listen();
        readRoom();
        const std::vector<double> o = heard.empty() ? std::vector<double>{} : offsets(heard.size() - 1);
        return !o.empty() && std::abs(o.back()) < ms;
    }

    static double quantile(std::vector<double> v, double q)
    {
        for (double& x : v)
            x = std::abs(x);
        std::sort(v.begin(), v.end());
        return v.empty() ? 1e9 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
    }

    // The room plays the long song and `start` starts the listener; it must
    // play in step for 30 s after a 3 s settle, and follow a seek, a pause
    // and a resume, and a skip, within 1 s each.
    void followsTheRoomThroughSeekPauseResumeAndSkip(const std::function<void()>& start)
    {
        const qint64 song = playNext("Long").value("song").toInteger();
        ASSERT_NE(song, 0);
        start();
        ASSERT_TRUE(waitFor([&] { return heardNow().playing && heardNow().song == song; }, 20s))
            << "the listener to play the room's song";
        waitFor([] { return false; }, 3s); // settle
        const size_t settled = heard.size();
        record(30s);
        const std::vector<double> o = offsets(settled);
        ASSERT_GT(o.size(), 200u);
        EXPECT_LE(quantile(o, 0.5), 100) << "median of " << o.size();
        EXPECT_LE(quantile(o, 0.95), 250);

        room->command("seek 700", "已跳到");
        EXPECT_TRUE(waitFor([&] { return state().value("pos").toDouble() > 55; }, 2s));
        EXPECT_TRUE(waitFor([&] { return inStep(200); }, 1s)) << "after the seek";

        room->command("pause", "已暂停");
        EXPECT_TRUE(waitFor([&] { return !heardNow().playing; }, 1s));
        const double still = state().value("pos").toDouble();
        waitFor([] { return false; }, 300ms);
        EXPECT_NEAR(heardNow().heard, still, 0.2);
        room->command("resume", "继续播放");
        EXPECT_TRUE(waitFor([&] { return heardNow().playing && inStep(200); }, 1s)) << "after resume";

        request("Short");
        room->command("skip", "已切歌");
        qint64 next = 0;
        ASSERT_TRUE(waitFor([&] {
            const QJsonObject s = state();
            next = s.value("song").toInteger();
            return next != song && s.value("playing").toBool();
        }, 20s));
        EXPECT_TRUE(waitFor([&] { return heardNow().song == next && inStep(200); }, 1s)) << "after the skip";
    }

    std::vector<Reading> readings;
    std::vector<ListenSession::Sample> heard;
};

} // namespace lirune::client::test
