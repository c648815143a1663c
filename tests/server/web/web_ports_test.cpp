// The web port of the real server (headless, with its own catalogue) against
// slow and sly clients. The attacker plays a LAN peer from 127.0.0.2, a
// guest's phone is 127.0.0.3; each case checks the limit held and that the
// guest was served meanwhile.
#include <QDir>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "tests/support/free_port.h"
#include "tests/support/raw_http.h"
#include "tests/support/test_library.h"
#include "tests/support/wait.h"

using namespace lirune;
using namespace lirune::test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAttacker = "127.0.0.2";
constexpr const char* kPhone = "127.0.0.3";

class WebPorts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The directory holds both the music folder and the server's config directory, and lives
        // until TearDownTestSuite, so every test in the suite shares one server and one catalogue.
        dir = std::make_unique<QTemporaryDir>();
        // Two songs with distinct titles, so later tests can tell the requested song from "another
        // song" by title alone.
        ASSERT_TRUE(makeLibrary(dir->filePath("music"), {{"a.mp3", "真的歌名", "歌手甲", "专辑", 3, {}},
                                                         {"b.mp3", "另一首歌", "歌手乙", "专辑", 3, {}}}));
        webPort = freePort();
        server = std::make_unique<QProcess>();
        // Merged channels let the startup marker be found whichever stream the server prints it
        // on, and let a timeout dump everything it said.
        server->setProcessChannelMode(QProcess::MergedChannels);
        server->start(QDir(qEnvironmentVariable("LIRUNE_BIN_DIR")).filePath("lirune-server"),
                      {"--headless", "--port", QString::number(freePort()), "--config-dir", dir->path(), "--web-port",
                       QString::number(webPort), "--music-dir", dir->filePath("music"), "--catalog-port",
                       QString::number(freePort()), "--audio-output", "null", "--fresh"});
        ASSERT_TRUE(server->waitForStarted());
        // Output is appended on each poll because readAll drains the buffer; a marker split across
        // two reads is still found in the accumulated text.
        ASSERT_TRUE(waitFor(
            [] {
                output += server->readAll();
                return output.contains("曲库服务：");
            },
            60s))
            << output.toStdString();
        // The catalogue's base address is the text between the marker and the next full-width "（",
        // so a line like "曲库服务：ADDR（…" yields catalogBase = "ADDR".
        const qsizetype at = output.indexOf("曲库服务：") + QByteArray("曲库服务：").size();
        catalogBase = output.mid(at, output.indexOf("（", at) - at).toStdString();
        // The suite starts only once the web port answers the phone's plain page request with 200.
        ASSERT_TRUE(waitFor([] { return answer(kPhone, "GET", "/", {}).status == 200; }, 30s));
    }
    static void TearDownTestSuite()
    {
        // Kill, then wait, so the process is gone before the temporary directory it uses as config
        // and music folder is deleted by dir.reset().
        server->kill();
        server->waitForFinished();
        server.reset();
        dir.reset();
    }

    struct Answer {
        int status = 0;
        QByteArray body;
    };
    // Each call opens a fresh connection from the given address, sends one request and returns the
    // status plus everything after the first blank line.
    static Answer answer(const char* from, const QByteArray& method, const QByteArray& path, const QByteArray& body,
                         const QByteArray& host = "127.0.0.1")
    {
        RawConnection c(from, webPort);
        // Connection: close makes the server end the connection after one answer, so the whole
        // reply can be read in one receive.
        QByteArray request = method + " " + path + " HTTP/1.1\r\nConnection: close\r\n";
        // An empty host sends no Host header at all; the host test instead sends an empty-valued
        // header.
        if (!host.isEmpty())
            request += "Host: " + host + "\r\n";
        if (!body.isEmpty())
            request += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        c.send((request + "\r\n" + body).toStdString());
        const std::string got = c.receive(15s);
        const size_t split = got.find("\r\n\r\n");
        // A reply without a header terminator yields an empty body but still reports its parsed
        // status.
        return {statusOf(got), split == std::string::npos ? QByteArray() : QByteArray::fromStdString(got.substr(split + 4))};
    }
    // A non-JSON or failed answer parses to an empty object, so callers detect failure by an empty
    // field such as the token.
    static QJsonObject post(const QByteArray& path, const QJsonObject& body)
    {
        return QJsonDocument::fromJson(
                   answer(kPhone, "POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact)).body)
            .object();
    }
    // Returns the id of the first search hit whose name matches exactly, or an empty string, which
    // callers assert against.
    static QString songId(const QString& title, const QString& token)
    {
        const Answer found = answer(kPhone, "GET",
                                    "/api/search?token=" + token.toLatin1() + "&q=" + QUrl::toPercentEncoding(title), {});
        for (const auto& s : QJsonDocument::fromJson(found.body).object().value("songs").toArray())
            if (s.toObject().value("name").toString() == title)
                return s.toObject().value("id").toString();
        return {};
    }
    // The room display's feed: the whole state as its first event.
    static QJsonObject displayState()
    {
        RawConnection c(kPhone, webPort);
        // No Connection: close: the event stream stays open, so only what arrives within two
        // seconds is read and the first data line is taken as the state.
        c.send("GET /api/display-events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const std::string got = c.receive(2s);
        const size_t at = got.find("data: ");
        if (at == std::string::npos)
            return {};
        return QJsonDocument::fromJson(QByteArray::fromStdString(got.substr(at + 6, got.find('\n', at) - at - 6)))
            .object();
    }

    static inline std::unique_ptr<QTemporaryDir> dir;
    static inline std::unique_ptr<QProcess> server;
    // Everything the server printed so far; used both to find the catalogue marker and as the
    // failure message.
    static inline QByteArray output;
    static inline quint16 webPort = 0;
    static inline std::string catalogBase;
};

} // namespace

TEST_F(WebPorts, OnlyTheMachinesOwnNamesAndAddressesAreAnswered)
{
    const QByteArray port = ":" + QByteArray::number(webPort);
    // Only the first label of the host name, lowercased, so a name like "Studio.lan" becomes
    // "studio" and the cases below add ".local" or a foreign suffix to it.
    const QByteArray machine = QHostInfo::localHostName().toLower().section('.', 0, 0).toLatin1();
    struct Case {
        QByteArray host;
        int status;
    };
    // IP literals, localhost in any case and the machine's own names pass with or without a port;
    // any name merely ending in a foreign domain, or an empty Host, gets 421.
    const Case cases[] = {
        {"127.0.0.1" + port, 200},
        {"192.168.1.5" + port, 200},
        {"[::1]" + port, 200},
        {"localhost" + port, 200},
        {"LOCALHOST", 200},
        {machine + port, 200},
        {machine + ".local" + port, 200},
        {"rebound.example" + port, 421},
        {"localhost.rebound.example", 421},
        {machine + ".rebound.example", 421},
        {"", 421},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        // Both the page and the display event stream must apply the same Host check.
        for (const QByteArray& path : {QByteArray("/"), QByteArray("/api/display-events")}) {
            RawConnection conn(kPhone, webPort);
            conn.send(("GET " + path + " HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n").toStdString());
            EXPECT_EQ(statusOf(conn.receive(3s, nullptr, 12)), c.status) << path.toStdString();
        }
    }
}

TEST_F(WebPorts, HalfSentRequestsAreCutAndCappedPerAddressWhileGuestsAreServed)
{
    // More than the address may hold, each sending a byte a second: the
    // extra ones are refused at once, the rest cut at the request deadline
    // (10 s) although their bytes keep coming.
    constexpr int kSlow = 40, kCap = 32; // the cap is the default
    std::vector<RawConnection> slow;
    for (int i = 0; i < kSlow; ++i)
        slow.emplace_back(kAttacker, webPort);
    const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
    int refused = 0;
    for (auto& c : slow)
        refused += c.closedByPeer(20ms);
    // 40 connections against a cap of 32 means exactly 8 are closed by the server right away.
    EXPECT_EQ(refused, kSlow - kCap);

    int guestAnswered = 0, guestAsked = 0;
    int cut = 0;
    const auto start = std::chrono::steady_clock::now();
    // The header prefix is 44 bytes, so the loop could run 84 half-second rounds, but the 20 s
    // break stops it first; the 10 s deadline must therefore cut every connection within that
    // window.
    for (size_t i = 0; i < head.size() + 40 && cut < kSlow; ++i) {
        for (auto& c : slow)
            if (c.isOpen() && !c.send(std::string(1, i < head.size() ? head[i] : 'x')))
                c.close();
        ++guestAsked;
        // The guest is asked once per round, and every one of those requests must be answered with
        // 200.
        guestAnswered += answer(kPhone, "GET", "/", {}).status == 200;
        // Recounted from zero each round, including the 8 refused connections, so cut reaches 40
        // only when all are closed.
        cut = 0;
        for (auto& c : slow)
            cut += !c.isOpen() || c.closedByPeer(0ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (std::chrono::steady_clock::now() - start > 20s)
            break;
    }
    EXPECT_EQ(cut, kSlow) << "half-sent requests still open while they trickle on";
    EXPECT_EQ(guestAnswered, guestAsked);
}

TEST_F(WebPorts, RequestsTakeTheCataloguesTitleAndCoversOnlyThePlayingSong)
{
    const QString token = post("/api/join", {{"nickname", "手机甲"}}).value("token").toString();
    ASSERT_FALSE(token.isEmpty());
    const QString id = songId("真的歌名", token);
    const QString other = songId("另一首歌", token);
    ASSERT_FALSE(id.isEmpty());
    ASSERT_FALSE(other.isEmpty());

    // The page names the song falsely: the room shows the catalogue's title.
    const QJsonObject done =
        post("/api/request", {{"token", token}, {"id", id}, {"name", "假的歌名"}, {"artists", "假歌手"}});
    EXPECT_EQ(done.value("message").toString(), "点播歌曲《真的歌名》成功！");
    QJsonObject now;
    // Polls the display for up to 30 s until the requested song is the one playing.
    ASSERT_TRUE(waitFor(
        [&] {
            now = displayState().value("now").toObject();
            return now.value("title").toString().contains("真的歌名");
        },
        30s))
        << QJsonDocument(displayState()).toJson().toStdString();
    EXPECT_FALSE(QJsonDocument(displayState()).toJson().contains("假的歌名"));

    // The room names the cover by the song's id.
    const QByteArray playing = now.value("cover").toString().toUtf8();
    // The display's cover reference is the song's own id, not a catalogue address.
    ASSERT_EQ(playing, id.toLatin1());
    struct Case {
        const char* what;
        QByteArray ref;
        int status;
    };
    const QByteArray base = QByteArray::fromStdString(catalogBase);
    // Only the id of the song now playing fetches a cover; ids of other songs, catalogue audio,
    // cover and search addresses, and any outside address all get 404.
    const Case cases[] = {
        {"the playing song's cover", playing, 200},
        {"a song's file from the catalogue", base + "/audio/" + id.toLatin1() + ".mp3", 404},
        {"another song's cover", other.toLatin1(), 404},
        {"another song's cover from the catalogue", base + "/cover/" + other.toLatin1(), 404},
        {"the catalogue's search", base + "/search?keywords=a", 404},
        {"an address elsewhere", "http://192.0.2.1/cover/1", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = answer(kPhone, "GET", "/cover?ref=" + QUrl::toPercentEncoding(QString::fromUtf8(c.ref)), {});
        EXPECT_EQ(a.status, c.status);
        if (c.status == 200)
            EXPECT_TRUE(a.body.startsWith("\x89PNG") || a.body.startsWith("\xFF\xD8\xFF"));
    }
}

TEST_F(WebPorts, AWaveOfJoinsSendsEachPageTheLatestListNotOneListPerJoin)
{
    const QString token = post("/api/join", {{"nickname", "观众"}}).value("token").toString();
    ASSERT_FALSE(token.isEmpty());
    // The feed is opened before the joins, and its first event must arrive before any join is
    // sent.
    RawConnection feed(kPhone, webPort);
    feed.send(("GET /api/events?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").toStdString());
    std::string stream = feed.receive(1s);
    ASSERT_NE(stream.find("data: "), std::string::npos);

    constexpr int kJoins = 40;
    for (int i = 0; i < kJoins; ++i) {
        const std::string from = "127.0.0." + std::to_string(10 + i);
        RawConnection c(from, webPort);
        const QByteArray body = QJsonDocument(QJsonObject{{"nickname", QStringLiteral("波%1").arg(i)}})
                                    .toJson(QJsonDocument::Compact);
        c.send("POST /api/join HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
               "Content-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body.toStdString());
        ASSERT_EQ(statusOf(c.receive(5s)), 200);
    }
    // Lists arrive until the last one names everybody.
    int lists = 0;
    QJsonArray last;
    ASSERT_TRUE(waitFor(
        [&] {
            stream += feed.receive(50ms);
            // Each event ends at a blank line; a chunk whose "data: " line does not come before
            // that end is skipped, and every handled chunk is erased so the next search starts
            // fresh.
            for (size_t at; (at = stream.find("\n\n")) != std::string::npos; stream.erase(0, at + 2)) {
                const size_t data = stream.find("data: ");
                if (data >= at)
                    continue;
                const QJsonObject e =
                    QJsonDocument::fromJson(QByteArray::fromStdString(stream.substr(data + 6, at - data - 6))).object();
                if (e.value("t").toString() == "users") {
                    ++lists;
                    last = e.value("names").toArray();
                }
            }
            // Done once the latest users list names the last joiner, "波39".
            return last.contains(QStringLiteral("波%1").arg(kJoins - 1));
        },
        10s));
    // Forty joins must produce fewer than 20 user lists, showing that joins arriving close
    // together are merged into later lists.
    EXPECT_LT(lists, kJoins / 2) << "one list per join";
}
