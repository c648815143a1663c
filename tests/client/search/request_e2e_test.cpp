// End to end: the client searches the demo library served by the real
// server's built-in catalogue, double-clicks a row, and the real server
// (headless, silent) queues and starts that song; the client shows it.
#include <QLabel>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "history_page.h"
#include "search_controller.h"
#include "song_fixture.h"
#include "test_client.h"
#include "test_library.h"

using namespace lirune;
using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::waitFor;

namespace {

// lirune-server --headless --audio-output null with the demo library built in.
class LibraryServer {
public:
    bool start(const QString& library = demoLibrary())
    {
        // An empty path means the library could not be built, so the server is never launched
        // without a music directory and the caller's ASSERT fails at once.
        if (library.isEmpty())
            return false;
        // Two ports are taken: the control port the client connects to, and the catalogue port
        // that catalogue() turns into the client's search address.
        m_port = freePort();
        m_catalogPort = freePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.path()); // the index goes here
        // Config and cache both go under m_dir, a temporary directory owned by this object, so
        // each server keeps its own settings and index.
        m_process.setProcessEnvironment(env);
        m_process.setProgram(QDir(binDir()).filePath(QStringLiteral("lirune-server")));
        m_process.setArguments({QStringLiteral("--headless"), QStringLiteral("--audio-output"), QStringLiteral("null"),
                                QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--config-dir"),
                                m_dir.path(), QStringLiteral("--music-dir"), library, QStringLiteral("--catalog-port"),
                                QString::number(m_catalogPort), QStringLiteral("--web-port"), QStringLiteral("0")});
        // With merged channels, output on either stream reaches m_log, so the start-up wait sees
        // both lines wherever they are printed.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // m_log keeps all output for the process's lifetime; the tests print it as the failure
        // message when an assertion breaks.
        QObject::connect(&m_process, &QProcess::readyRead, [this] { m_log += QString::fromUtf8(m_process.readAll()); });
        m_process.start();
        // Start-up is done only when both lines have appeared; if 60 seconds pass first, waitFor
        // returns false and start() reports failure.
        return waitFor(
            [this] {
                return m_log.contains(QStringLiteral("服务端启动成功")) && m_log.contains(QStringLiteral("曲库服务："));
            },
            std::chrono::seconds(60));
    }
    // The destructor stops the server before the members go away: it asks politely, kills after 5
    // seconds without exit, then waits up to 2 more seconds for the process to end.
    ~LibraryServer()
    {
        // A server that never started, or has already exited, needs no stopping.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    quint16 port() const { return m_port; }
    QString catalogue() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_catalogPort); }
    const QString& log() const { return m_log; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_log;
    quint16 m_port = 0;
    quint16 m_catalogPort = 0;
};

} // namespace

TEST(RequestEndToEnd, ASearchedSongIsQueuedStartedAndShownAsPlaying)
{
    LibraryServer server;
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    // The client is configured with the server's address and control port, a user name and a
    // start-up flag; the last argument points its searches at the server's catalogue.
    TestClient c(windIni({{QStringLiteral("IP"), QStringLiteral("127.0.0.1")},
                          {QStringLiteral("端口"), QString::number(server.port())},
                          {QStringLiteral("用户名"), QStringLiteral("小明")},
                          {QStringLiteral("是否打开启动"), QStringLiteral("真")}}),
                 ChannelOptions{}, QString(), server.catalogue());
    ASSERT_TRUE(c.app->StartClient());
    c.window()->show();
    QTreeWidget* songs = c.find<QTreeWidget>(QStringLiteral("音乐列表框"));
    // The song list becomes enabled once the client is connected, so it serves as the connection
    // signal.
    ASSERT_TRUE(waitFor([&] { return songs->isEnabled(); })) << "connected";

    c.find<QLineEdit>(QStringLiteral("搜索框"))->setText(QStringLiteral("童年"));
    c.find<QPushButton>(QStringLiteral("搜索按钮"))->click();
    // The demo library is expected to hold exactly one match for this keyword.
    ASSERT_TRUE(waitFor([&] { return songs->topLevelItemCount() == 1; }));
    EXPECT_EQ(songs->topLevelItem(0)->text(0), QStringLiteral("童年"));
    EXPECT_EQ(songs->topLevelItem(0)->text(1), QStringLiteral("老歌手"));

    // The row is selected before the signal is emitted because the request reads the current
    // selection; with none, nothing is requested.
    selectRow(songs, 0);
    emit songs->itemDoubleClicked(songs->topLevelItem(0), 0);
    QLabel* status = c.find<QLabel>(QStringLiteral("透明标签1"));
    ASSERT_TRUE(waitFor([&] { return status->text() == QStringLiteral("点播歌曲《童年》成功！"); }))
        << status->text().toStdString();
    // The server starts it and every client hears of it.
    QLabel* playing = c.find<QLabel>(QStringLiteral("歌曲名称显示"));
    // The longer wait covers the server queueing and starting the song; startsWith allows extra
    // text after the song and artist.
    EXPECT_TRUE(
        waitFor([&] { return playing->text().startsWith(QStringLiteral("童年-老歌手")); }, std::chrono::seconds(30)))
        << playing->text().toStdString() << "\n"
        << server.log().toStdString();
    // Success is reported only on the status line, so no prompt box may have been shown.
    EXPECT_TRUE(c.prompts->shown.empty());
}

namespace {

// A catalogue in front of another that writes every character beyond ASCII
// as a \u escape (surrogate pairs for the rest), as other catalogue services
// answer; the texts and their order stay the same.
class AsciiEscapingFront {
public:
    // Each request path is forwarded to the target catalogue. A body that parses as JSON is dumped
    // again compactly with every non-ASCII character escaped, and ordered_json keeps the key
    // order. A body that does not parse is passed through unchanged.
    explicit AsciiEscapingFront(std::string target)
        : m_target(std::move(target)), m_server([this](const lirune::test::RawRequest& r) {
              HttpRequestOptions o;
              o.url = m_target + r.target();
              std::string body = HttpRequest(o);
              // With exceptions off, invalid input yields a discarded value instead of throwing.
              const auto json = nlohmann::ordered_json::parse(body, nullptr, false);
              if (!json.is_discarded())
                  body = json.dump(-1, ' ', true);
              // A status code of 0 from the forwarded request is answered as 502; any other code
              // is passed on.
              return std::optional<std::string>(lirune::test::httpResponse(o.statusCode ? o.statusCode : 502, body));
          })
    {
    }
    QString base() const { return QString::fromStdString(m_server.base()); }

private:
    std::string m_target;
    lirune::test::RawHttpServer m_server;
};

// One song whose title, artists and album hold what JSON has to escape.
QString escapeLibrary()
{
    // Both statics are built once on the first call, so the library file is made once and shared
    // by both passes of the test.
    static QTemporaryDir dir;
    static const bool made = lirune::test::makeLibrary(
        dir.path(), {{QStringLiteral("escapes.mp3"), QStringLiteral("他说\"Hi\" C:\\路径 😀"),
                      QStringLiteral("林小雨/陈大山"), QStringLiteral("专辑\"一\""), 3.0, QString()}});
    return made ? dir.path() : QString();
}

} // namespace

// A title with quotes, a backslash and an emoji is shown, requested, sent and
// kept as itself, whether the catalogue wrote its characters as they are or
// as \u escapes.
TEST(RequestEndToEnd, EscapedTextsAreShownAndSentDecoded)
{
    const QString title = QStringLiteral("他说\"Hi\" C:\\路径 😀");
    // The library stores the artists separated by a slash; the list is expected to show them
    // joined by one space.
    const QString artists = QStringLiteral("林小雨 陈大山");
    const QString album = QStringLiteral("专辑\"一\"");
    ASSERT_FALSE(escapeLibrary().isEmpty());
    // The test runs twice with a fresh server each time: first against the catalogue directly,
    // then through the escaping front. Both passes must show the same decoded texts.
    for (const bool escapingFront : {false, true}) {
        SCOPED_TRACE(escapingFront ? "\\u escapes" : "the catalogue itself");
        LibraryServer server;
        ASSERT_TRUE(server.start(escapeLibrary())) << server.log().toStdString();
        // The front is built in both passes but is handed to the client only when escapingFront is
        // true.
        AsciiEscapingFront front(server.catalogue().toStdString());
        // A second, raw client joins so the play broadcast can be read as the server sent it.
        lirune::test::TestClient peer;
        ASSERT_TRUE(peer.connect(server.port()));
        ASSERT_TRUE(peer.join("旁听"));
        TestClient c(windIni({{QStringLiteral("IP"), QStringLiteral("127.0.0.1")},
                              {QStringLiteral("端口"), QString::number(server.port())},
                              {QStringLiteral("用户名"), QStringLiteral("小明")},
                              {QStringLiteral("是否打开启动"), QStringLiteral("真")}}),
                     ChannelOptions{}, QString(), escapingFront ? front.base() : server.catalogue());
        ASSERT_TRUE(c.app->StartClient());
        QTreeWidget* songs = c.find<QTreeWidget>(QStringLiteral("音乐列表框"));
        ASSERT_TRUE(waitFor([&] { return songs->isEnabled(); })) << "connected";

        c.find<QLineEdit>(QStringLiteral("搜索框"))->setText(QStringLiteral("他说"));
        c.find<QPushButton>(QStringLiteral("搜索按钮"))->click();
        ASSERT_TRUE(waitFor([&] { return songs->topLevelItemCount() == 1; }));
        EXPECT_EQ(songs->topLevelItem(0)->text(0), title);
        EXPECT_EQ(songs->topLevelItem(0)->text(1), artists);
        EXPECT_EQ(songs->topLevelItem(0)->text(2), album);

        selectRow(songs, 0);
        emit songs->itemDoubleClicked(songs->topLevelItem(0), 0);
        QLabel* status = c.find<QLabel>(QStringLiteral("透明标签1"));
        ASSERT_TRUE(waitFor([&] { return status->text() == QStringLiteral("点播歌曲《%1》成功！").arg(title); }))
            << status->text().toStdString();
        // Row 0 of the history is the newest attempt.
        EXPECT_EQ(c.window()->historyPage()->history->topLevelItem(0)->text(0), title);
        EXPECT_EQ(c.window()->historyPage()->history->topLevelItem(0)->text(1), artists);

        // What went onto the wire is the text itself, in the wire's encoding.
        ASSERT_TRUE(waitFor([&] { return peer.count("歌曲播放") == 1; }, std::chrono::seconds(30)))
            << server.log().toStdString();
        // In the play broadcast, field 1 is the title and field 2 the artists, both encoded in
        // GBK. They are compared with the UTF-8 texts converted to GBK.
        const std::vector<std::string> fields = SplitFields(textOf(peer.of("歌曲播放").front().payload));
        ASSERT_GE(fields.size(), 3u);
        EXPECT_EQ(fields[1], utf8ToGbk(title.toStdString()));
        EXPECT_EQ(fields[2], utf8ToGbk(artists.toStdString()));
        QLabel* playing = c.find<QLabel>(QStringLiteral("歌曲名称显示"));
        // The playing label reads title, a hyphen, the artists, then the requesting user's name in
        // parentheses.
        EXPECT_TRUE(waitFor([&] { return playing->text() == title + QStringLiteral("-") + artists + QStringLiteral(" (小明)"); }))
            << playing->text().toStdString();
        EXPECT_TRUE(c.prompts->shown.empty());
    }
}
