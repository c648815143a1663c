// The desktop's listening along against the real server: the server plays a
// song with a silent output, a ListenSession plays it through libmpv (also
// silent) from the web port. The test pairs the room player's readings
// (/api/listen) with what the session hears, both on this machine's steady
// clock, and checks the offsets; the bounds leave room for a loaded machine
// (bench/web/run --listen --client measures them). A session behind a relay
// the test cuts shows that a listener whose network drops comes back in step.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <algorithm>
#include <gtest/gtest.h>

#include "listen_session.h"
#include "room_server.h"
#include "tcp_relay.h"
#include "test_audio.h"
#include "wait.h"

using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::waitFor;
using namespace std::chrono_literals;

namespace {

struct Reading {
    double at;
    double pos;
    qint64 song;
    bool playing;
};

class ListenSessionTest : public ::testing::Test {
protected:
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

    // A web guest asks for the song: one who has just joined, since a guest
    // silent for half a minute has left.
    static void request(const QString& words)
    {
        const QString token =
            call("POST", "/api/join", {{"nickname", QStringLiteral("点歌%1").arg(++guests)}}).value("token").toString();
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

    // Reads the room's player and the session alternately for `ms`.
    void record(ListenSession& s, std::chrono::milliseconds ms)
    {
        const auto end = std::chrono::steady_clock::now() + ms;
        while (std::chrono::steady_clock::now() < end) {
            readRoom();
            heard.push_back(s.sample());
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
    // Session minus room, in ms, for each sample between two readings of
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
    // Whether the session is within `ms` of the room now.
    bool inStep(ListenSession& s, double ms)
    {
        const size_t from = heard.size();
        readRoom();
        heard.push_back(s.sample());
        readRoom();
        const std::vector<double> o = offsets(from);
        return !o.empty() && std::abs(o.back()) < ms;
    }

    std::vector<Reading> readings;
    std::vector<ListenSession::Sample> heard;
};

double quantile(std::vector<double> v, double q)
{
    for (double& x : v)
        x = std::abs(x);
    std::sort(v.begin(), v.end());
    return v.empty() ? 1e9 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

TEST_F(ListenSessionTest, PlaysInStepThroughSeekPauseResumeAndSkip)
{
    request("Long");
    qint64 song = 0;
    ASSERT_TRUE(waitFor([&] {
        const QJsonObject s = state();
        song = s.value("song").toInteger();
        return s.value("playing").toBool() && s.value("audio").toBool();
    }, 20s));

    ListenSession session({base(), "null", 80});
    std::vector<double> shown;
    QObject::connect(&session, &ListenSession::offsetChanged, [&](std::optional<double> ms) {
        if (ms)
            shown.push_back(*ms);
    });
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(waitFor([&] { return session.sample().playing; }, 10s));
    waitFor([] { return false; }, 3s); // settle
    record(session, 30s);
    const std::vector<double> o = offsets();
    ASSERT_GT(o.size(), 200u);
    EXPECT_LE(quantile(o, 0.5), 100) << "median of " << o.size();
    EXPECT_LE(quantile(o, 0.95), 250);
    EXPECT_FALSE(shown.empty());

    room->command("seek 700", "已跳到");
    EXPECT_TRUE(waitFor([&] { return state().value("pos").toDouble() > 55; }, 2s));
    EXPECT_TRUE(waitFor([&] { return inStep(session, 200); }, 1s)) << "after the seek";

    room->command("pause", "已暂停");
    EXPECT_TRUE(waitFor([&] { return !session.sample().playing; }, 1s));
    const double still = state().value("pos").toDouble();
    waitFor([] { return false; }, 300ms);
    EXPECT_NEAR(session.sample().heard, still, 0.2);
    room->command("resume", "继续播放");
    EXPECT_TRUE(waitFor([&] { return session.sample().playing && inStep(session, 200); }, 1s)) << "after resume";

    request("Short");
    room->command("skip", "已切歌");
    qint64 next = 0;
    ASSERT_TRUE(waitFor([&] {
        const QJsonObject s = state();
        next = s.value("song").toInteger();
        return next != song && s.value("playing").toBool();
    }, 20s));
    EXPECT_TRUE(waitFor([&] { return session.sample().song == next && inStep(session, 200); }, 1s))
        << "after the skip";
    session.stop();
    EXPECT_FALSE(session.running());
}

TEST_F(ListenSessionTest, ResumesInStepAfterTheNetworkDropsThroughASeekAndASongChangeItMissed)
{
    const qint64 first = playNext("Long").value("song").toInteger();
    ASSERT_NE(first, 0);
    lirune::test::TcpRelay relay(webPort);
    ASSERT_TRUE(relay.open());
    ListenSession session({relay.url(), "null", 80});
    ASSERT_TRUE(session.start());
    ASSERT_TRUE(waitFor([&] { return session.sample().playing && inStep(session, 200); }, 10s)) << "before the drop";

    // The network goes away for 3 s while the room changes, then comes back.
    const auto outage = [&](const std::function<void()>& meanwhile) {
        relay.cut();
        const auto back = std::chrono::steady_clock::now() + 3s;
        meanwhile();
        waitFor([&] { return std::chrono::steady_clock::now() >= back; }, 10s);
        ASSERT_TRUE(relay.open());
    };

    outage([&] {
        room->command("seek 300", "已跳到");
        EXPECT_TRUE(waitFor([&] { return std::abs(state().value("pos").toDouble() - 27) < 3; }, 2s));
    });
    EXPECT_TRUE(waitFor([&] { return session.sample().playing && inStep(session, 200); }, 5s))
        << "back after a drop with a seek";
    EXPECT_EQ(session.sample().song, first);

    qint64 next = 0;
    outage([&] { next = playNext("Far").value("song").toInteger(); });
    ASSERT_NE(next, first);
    EXPECT_TRUE(waitFor([&] { return session.sample().song == next && inStep(session, 200); }, 5s))
        << "back after a drop with a song change";
}

} // namespace
