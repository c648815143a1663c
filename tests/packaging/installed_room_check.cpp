// The programs of the packages, run from where they were unpacked (not from
// the build tree): a headless room over a one-song library with its console
// socket, joined by a client that chats and requests the song, the web page
// answering, and the catalogue program with lirune-cli. packaging/check-packages
// unpacks the packages and runs this with LIRUNE_INSTALLED_ROOT set.
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

#include "free_port.h"
#include "test_client.h"
#include "test_library.h"
#include "wait.h"

using namespace lirune::test;
using namespace std::chrono_literals;

namespace {

const QString kTitle = QStringLiteral("装包测试歌");
const QString kArtist = QStringLiteral("测试歌手");

QString installed(const QString& program)
{
    return QDir(qEnvironmentVariable("LIRUNE_INSTALLED_ROOT")).filePath("usr/bin/" + program);
}

class InstalledPrograms : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString music;

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("LIRUNE_INSTALLED_ROOT"))
            GTEST_FAIL() << "LIRUNE_INSTALLED_ROOT names no unpacked packages";
        music = dir.filePath("music");
        ASSERT_TRUE(makeLibrary(music, {{"a.mp3", kTitle, kArtist, "专辑", 3.0, {}}}));
    }

    // Starts `program` with the index and avatars in the temporary folder.
    void start(QProcess& process, const QString& program, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(installed(program), args);
        ASSERT_TRUE(process.waitForStarted()) << installed(program).toStdString();
    }

    // lirune-cli's output for `args`.
    QString cli(const QStringList& args, int* exitCode = nullptr)
    {
        QProcess p;
        p.start(installed("lirune-cli"), args);
        EXPECT_TRUE(p.waitForFinished(20000));
        if (exitCode)
            *exitCode = p.exitCode();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The id of the library's one song, found through the catalogue at `base`.
    QString songId(const QString& base)
    {
        const QStringList row = cli({"--api", base, "search", kTitle}).split('\n').first().split('\t');
        return row.size() >= 4 ? row[3] : QString();
    }
};

} // namespace

TEST_F(InstalledPrograms, HeadlessRoomJoinChatAndASong)
{
    const quint16 port = freePort();
    const quint16 catalogPort = freePort();
    const quint16 webPort = freePort();
    const QString socket = dir.filePath("console.sock");
    QProcess server;
    start(server, "lirune-server",
          {"--headless", "--port", QString::number(port), "--catalog-port", QString::number(catalogPort), "--web-port",
           QString::number(webPort), "--music-dir", music, "--config-dir", dir.filePath("etc"), "--state-dir",
           dir.filePath("state"), "--console-socket", socket, "--audio-output", "null", "--update-base", ""});
    QByteArray out;
    auto output = [&](const char* text) {
        return waitFor([&] {
            out += server.readAll();
            return out.contains(text);
        }, 30s);
    };
    ASSERT_TRUE(output("服务端启动成功")) << out.toStdString();
    ASSERT_TRUE(output("（1 首）")) << out.toStdString();

    const QString id = songId(QStringLiteral("http://127.0.0.1:%1").arg(catalogPort));
    ASSERT_FALSE(id.isEmpty());

    TestClient client;
    ASSERT_TRUE(client.connect(port));
    client.join("装包用户");
    ASSERT_TRUE(waitFor([&] { return client.count("谁登陆了") == 1; }));
    client.send("发送信息", {"", "装包用户", "大家好"});
    ASSERT_TRUE(waitFor([&] { return client.count("收到信息") == 1; }));
    EXPECT_NE(client.lastText("收到信息").find("大家好"), std::string::npos);

    client.requestSong("装包用户", kTitle.toStdString(), kArtist.toStdString(), id.toStdString());
    ASSERT_TRUE(waitFor([&] { return client.count("歌曲播放") == 1; }, 30s)) << out.toStdString();
    EXPECT_NE(client.lastText("歌曲播放").find(kTitle.toStdString()), std::string::npos)
        << client.lastText("歌曲播放");

    // The web page guests join with is in the package too.
    QNetworkAccessManager web;
    QNetworkReply* page = web.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(webPort))));
    ASSERT_TRUE(waitFor([&] { return page->isFinished(); }));
    EXPECT_EQ(page->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    page->deleteLater();

    // The operator, attached through the socket, sees the song and ends the room.
    QProcess console;
    console.start(installed("lirune-server"), {"--console", socket});
    console.write("now\nquit\n");
    console.closeWriteChannel();
    ASSERT_TRUE(console.waitForFinished(20000));
    EXPECT_TRUE(QString::fromUtf8(console.readAllStandardOutput()).contains(kTitle));
    ASSERT_TRUE(server.waitForFinished(20000));
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(dir.filePath("state/room.json")));
}

TEST_F(InstalledPrograms, CatalogueAnswersTheCommandLineTool)
{
    const quint16 port = freePort();
    QProcess catalog;
    start(catalog, "lirune-catalog", {"--music-dir", music, "--port", QString::number(port), "--bind", "127.0.0.1"});
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QString id;
    ASSERT_TRUE(waitFor([&] { return !(id = songId(base)).isEmpty(); }, 30s)) << catalog.readAll().toStdString();
    int rc = -1;
    EXPECT_TRUE(cli({"--api", base, "url", id}, &rc).startsWith("http://"));
    EXPECT_EQ(rc, 0);
    ::kill(static_cast<pid_t>(catalog.processId()), SIGTERM);
    EXPECT_TRUE(catalog.waitForFinished(10000));
}
