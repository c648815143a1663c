// What the real server process sends while a song plays: each lyric line
// once, progress and time only when they change; a newcomer, a guest page
// and the room display arriving mid-line get the line at once, and a seek
// back tells the line sung there.
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

#include "free_port.h"
#include "raw_http.h"
#include "test_client.h"
#include "tests/server/test_catalog.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPhone = "127.0.0.3";

// A three-minute song with a line on every even second.
TestSong threeMinuteSong()
{
    QString lrc = "[ti:计数歌]\n";
    for (int s = 0; s < 180; s += 2)
        lrc += QString("[%1:%2.00]第%3句\n").arg(s / 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0')).arg(s / 2 + 1);
    return {"count.mp3", "计数歌", "某歌手", "专辑", 180.0, lrc};
}

std::string lineAt(int second)
{
    return "第" + std::to_string(second / 2 + 1) + "句";
}

// The texts of `command` among `messages[from, to)`.
std::vector<std::string> textsOf(const std::vector<TestClient::Received>& messages, size_t from, size_t to,
                                 const std::string& command)
{
    std::vector<std::string> out;
    for (size_t i = from; i < to && i < messages.size(); ++i)
        if (messages[i].command == command)
            out.push_back(messages[i].text());
    return out;
}

// Where in `messages` the time first reads `text`; npos when it never does.
size_t indexOfTime(const std::vector<TestClient::Received>& messages, const std::string& text)
{
    for (size_t i = 0; i < messages.size(); ++i)
        if (messages[i].command == "歌曲时间" && messages[i].text() == text)
            return i;
    return std::string::npos;
}

// The first event of a web feed: the whole state a page starts from.
QJsonObject feedState(quint16 webPort, const std::string& path)
{
    RawConnection c(kPhone, webPort);
    c.send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string got = c.receive(2s);
    const size_t at = got.find("data: ");
    if (at == std::string::npos)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(got.substr(at + 6, got.find('\n', at) - at - 6))).object();
}

QString joinGuest(quint16 webPort, const QString& nickname)
{
    RawConnection c(kPhone, webPort);
    const QByteArray body = QJsonDocument(QJsonObject{{"nickname", nickname}}).toJson(QJsonDocument::Compact);
    c.send("POST /api/join HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body.toStdString());
    const std::string got = c.receive(10s);
    const size_t split = got.find("\r\n\r\n");
    if (split == std::string::npos)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(got.substr(split + 4))).object().value("token").toString();
}

} // namespace

TEST(PlaybackMessages, EachLineOnceProgressAndTimeOnChangeAndNewcomersSeeTheLineAtOnce)
{
    TestCatalog catalog;
    ASSERT_TRUE(catalog.start({threeMinuteSong()})) << catalog.error;
    QTemporaryDir config;
    const quint16 port = freePort();
    const quint16 webPort = freePort();
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QDir(qEnvironmentVariable("LIRUNE_BIN_DIR")).filePath("lirune-server"),
                 {"--headless", "--port", QString::number(port), "--config-dir", config.path(), "--music-api",
                  QString::fromStdString(catalog.api), "--radio-api", QString::fromStdString(catalog.api),
                  "--audio-output", "null", "--web-port", QString::number(webPort)});
    QByteArray out;
    auto output = [&] {
        out += server.readAll();
        return QString::fromUtf8(out);
    };
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return output().contains("服务端启动成功"); }, 30s)) << out.toStdString();
    server.write("interval 0\n");

    TestClient a, b;
    for (TestClient* c : {&a, &b})
        ASSERT_TRUE(c->connect(port));
    a.join("甲");
    ASSERT_TRUE(waitFor([&] { return a.count("谁登陆了") == 1; }));
    b.join("乙");
    ASSERT_TRUE(waitFor([&] { return a.count("谁登陆了") == 2 && b.count("谁登陆了") == 1; }));
    a.requestSong("甲", "计数歌", "某歌手", catalog.ids.at("计数歌"));
    ASSERT_TRUE(waitFor([&] { return b.count("歌曲播放") == 1; }, 10s));

    // Ten seconds of playback, from the time reading 00:01 to its reading
    // 00:11, as each client received them in order.
    ASSERT_TRUE(waitFor([&] { return a.lastText("歌曲时间") == "00:11 | 03:00" &&
                                     b.lastText("歌曲时间") == "00:11 | 03:00"; },
                        20s))
        << a.lastText("歌曲时间");
    struct Row {
        const char* who;
        std::vector<std::string> lines, progress, times;
    };
    std::vector<Row> rows;
    for (auto [who, c] : {std::pair{"甲", &a}, std::pair{"乙", &b}}) {
        const auto m = c->messages();
        const size_t from = indexOfTime(m, "00:01 | 03:00");
        const size_t to = indexOfTime(m, "00:11 | 03:00");
        ASSERT_NE(from, std::string::npos) << who;
        ASSERT_NE(to, std::string::npos) << who;
        rows.push_back({who, textsOf(m, from, to, "歌词变更"), textsOf(m, from, to, "歌曲进度"),
                        textsOf(m, from + 1, to + 1, "歌曲时间")});
    }
    std::printf("messages per client per minute of playback (3-minute song, a line every 2 s):\n"
                "  client  歌词变更  歌曲进度  歌曲时间\n");
    for (const Row& r : rows)
        std::printf("  %s  %8zu  %8zu  %8zu\n", r.who, r.lines.size() * 6, r.progress.size() * 6, r.times.size() * 6);

    for (const Row& r : rows) {
        SCOPED_TRACE(r.who);
        // The lines of 00:02 to 00:10, each once: a tick comes every 100 ms,
        // so only a machine stalled for a whole second could pass one over.
        EXPECT_EQ(r.lines, (std::vector<std::string>{lineAt(2), lineAt(4), lineAt(6), lineAt(8), lineAt(10)}));
        // Whole units that only ever move on: never the same value twice.
        ASSERT_FALSE(r.progress.empty());
        for (size_t i = 1; i < r.progress.size(); ++i)
            EXPECT_LT(std::stoi(r.progress[i - 1]), std::stoi(r.progress[i])) << r.progress[i];
        for (const auto& p : r.progress)
            EXPECT_EQ(p.find('.'), std::string::npos) << p;
        // Each second once.
        std::vector<std::string> seconds;
        for (int s = 2; s <= 11; ++s)
            seconds.push_back(QString("00:%1 | 03:00").arg(s, 2, 10, QChar('0')).toStdString());
        EXPECT_EQ(r.times, seconds);
    }

    // Paused mid-line, nothing more is sent; a newcomer is told the line,
    // progress and time everybody shows, as part of its join.
    server.write("pause\n");
    ASSERT_TRUE(waitFor([&] { return output().contains("已暂停"); }));
    TestClient c;
    ASSERT_TRUE(c.connect(port));
    c.join("丙");
    // 谁登陆了 reaches 甲 after whatever the room sent before the join.
    ASSERT_TRUE(waitFor([&] { return a.count("谁登陆了") == 3 && c.count("谁登陆了") == 1; }));
    ASSERT_TRUE(waitFor([&] { return c.count("歌词变更") == 1 && c.count("歌曲时间") == 1 && c.count("歌曲进度") == 1; }));
    const std::string shown = a.lastText("歌词变更");
    EXPECT_EQ(c.lastText("歌词变更"), shown);
    EXPECT_EQ(c.lastText("歌曲进度"), a.lastText("歌曲进度"));
    EXPECT_EQ(c.lastText("歌曲时间"), a.lastText("歌曲时间"));

    // A guest's phone and the room display, opened now, show the same line.
    const QString token = joinGuest(webPort, "手机丁");
    ASSERT_FALSE(token.isEmpty());
    const QJsonObject guest = feedState(webPort, "/api/events?token=" + token.toStdString());
    EXPECT_EQ(guest.value("lyric").toString().toStdString(), shown);
    EXPECT_EQ(guest.value("time").toString().toStdString(), a.lastText("歌曲时间"));
    const QJsonObject display = feedState(webPort, "/api/display-events");
    EXPECT_EQ(display.value("lyric").toString().toStdString(), shown);
    EXPECT_EQ(QString::number(display.value("progress").toDouble()).toStdString(), a.lastText("歌曲进度"));

    // A seek back between two stamps tells the line sung there, at once.
    const size_t linesBefore = a.count("歌词变更");
    server.write("seek 19\n"); // 3.42 s: the line of 00:02
    ASSERT_TRUE(waitFor([&] { return a.count("歌词变更") == linesBefore + 1 && c.count("歌词变更") == 2; }));
    EXPECT_EQ(a.lastText("歌词变更"), lineAt(2));
    EXPECT_EQ(c.lastText("歌词变更"), lineAt(2));
    EXPECT_TRUE(waitFor([&] { return a.lastText("歌曲时间") == "00:03 | 03:00"; })) << a.lastText("歌曲时间");

    server.write("quit\n");
    EXPECT_TRUE(server.waitForFinished(10000));
}
