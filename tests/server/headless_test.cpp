// The real program in headless mode: start, a client joins, the operator
// console answers, a signal ends it and sys.ini is written.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <random>

#include "free_port.h"
#include "server/core/config/sys_ini.h"
#include "test_client.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;

namespace {

// The binary is looked up in the directory named by the LIRUNE_BIN_DIR environment variable.
QString serverBinary()
{
    return QDir(qEnvironmentVariable("LIRUNE_BIN_DIR")).filePath("lirune-server");
}

// Starts the server in headless mode with stdout and stderr merged, and returns whether the
// process started, not whether the server came up.
bool startHeadless(QProcess& server, const QStringList& args)
{
    server.setProcessChannelMode(QProcess::MergedChannels);
    // The web page's port is opened only by the tests that ask for it.
    QStringList all = QStringList{"--headless"} + args;
    // Only the exact argument --web-port is looked for; a test that passes it keeps its own value.
    if (!args.contains("--web-port"))
        all << "--web-port"
            << "0";
    server.start(serverBinary(), all);
    return server.waitForStarted();
}

// Collects the server's output into `out` until it holds `text`.
bool waitForOutput(QProcess& server, QByteArray& out, const char* text)
{
    // readAll drains the pipe on each poll, so out keeps all output read so far, not just the
    // latest chunk.
    return waitFor([&] {
        out += server.readAll();
        return out.contains(text);
    });
}

} // namespace

TEST(Headless, StartJoinConsoleAndExitBySignal)
{
    QTemporaryDir dir;
    const quint16 port = freePort();
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    // Started directly instead of through startHeadless, so no --web-port flag is added.
    server.start(serverBinary(), {"--headless", "--port", QString::number(port), "--config-dir", dir.path()});
    ASSERT_TRUE(server.waitForStarted());
    QByteArray out;
    // Appends whatever arrived since the last call and returns everything read so far as text.
    auto readOut = [&] {
        out += server.readAll();
        return QString::fromUtf8(out);
    };
    ASSERT_TRUE(waitFor([&] { return readOut().contains("服务端启动成功"); })) << out.toStdString();

    TestClient client;
    ASSERT_TRUE(client.connect(port));
    client.join("终端用户");
    ASSERT_TRUE(waitFor([&] { return client.count("谁登陆了") == 1; }));
    // Two console commands go in one write, each ending in a newline: the user listing must show
    // id, name and address separated by tabs, and the group change must reach the client as its
    // second group broadcast.
    server.write("users\ngroup 无头群\n");
    ASSERT_TRUE(waitFor([&] { return readOut().contains("1\t终端用户\t127.0.0.1"); })) << out.toStdString();
    ASSERT_TRUE(waitFor([&] { return client.count("群名称和人数") == 2; }));
    EXPECT_TRUE(readOut().contains("终端用户登陆点歌"));

    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    const SysIni ini = SysIni::load(dir.filePath("sys.ini"));
    EXPECT_TRUE(ini.exists);
    EXPECT_EQ(ini.groupName, "无头群");
}

TEST(Headless, ATakenPortFailsWithAHintAndBadFlagsAreRefused)
{
    QTcpServer taken;
    // Port 0 lets the system pick a free port, which this listener then holds so that the server's
    // bind on it fails.
    ASSERT_TRUE(taken.listen(QHostAddress::Any, 0));
    QTemporaryDir dir;
    QProcess server;
    ASSERT_TRUE(startHeadless(server, {"--port", QString::number(taken.serverPort()), "--config-dir", dir.path()}));
    QByteArray out;
    // The failure output names the --port flag as a hint.
    ASSERT_TRUE(waitForOutput(server, out, "--port")) << out.toStdString();
    EXPECT_TRUE(QString::fromUtf8(out).contains("服务端启动失败！！！"));
    // The process keeps running after the failed start and ends on the console's quit command.
    server.write("quit\n");
    ASSERT_TRUE(server.waitForFinished(10000));

    QProcess bad;
    // 99999 is beyond the 16-bit port range; such a flag ends the program with exit code 2 and an
    // error that names --port.
    bad.start(serverBinary(), {"--port", "99999"});
    ASSERT_TRUE(bad.waitForFinished(10000));
    EXPECT_EQ(bad.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(bad.readAllStandardError()).contains("--port"));
}

TEST(Headless, HelpListsTheFlagsThenEverySysIniSetting)
{
    QProcess help;
    help.start(serverBinary(), {"--help"});
    ASSERT_TRUE(help.waitForFinished(10000));
    EXPECT_EQ(help.exitCode(), 0);
    const QString out = QString::fromUtf8(help.readAllStandardOutput());
    // The settings part must come after the flags part, that is, after the --web-port entry.
    const qsizetype settings = out.indexOf("sys.ini 设置");
    ASSERT_GT(settings, out.indexOf("--web-port")) << out.toStdString();
    const QStringList lines = out.mid(settings).split('\n');
    for (const SysIniKey& row : sysIniKeys()) {
        const QString key = QString::fromUtf8(row.key.data(), static_cast<qsizetype>(row.key.size()));
        // Each sys.ini key must start some line of the settings part and be followed by a space,
        // so a key that is only a prefix of a longer one does not match.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
            return l.trimmed().startsWith(key + ' ');
        })) << row.key;
    }
    // The help text ends with exactly sysIniHelp().
    EXPECT_TRUE(out.endsWith(sysIniHelp()));
}

TEST(Headless, ChannelLimitsComeFromSysIni)
{
    QTemporaryDir dir;
    {
        QFile ini(dir.filePath("sys.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // A sys.ini with one key, setting the message limit to 1 MiB, written with CRLF line ends.
        ini.write("[Lirune]\r\nMaxMessageMB=1\r\n");
    }
    const quint16 port = freePort();
    QProcess server;
    ASSERT_TRUE(
        startHeadless(server, {"--port", QString::number(port), "--config-dir", dir.path(), "--audio-output", "null"}));
    QByteArray out;
    ASSERT_TRUE(waitForOutput(server, out, "服务端启动成功")) << out.toStdString();
    // The key must be accepted without any output naming it.
    EXPECT_FALSE(out.contains("MaxMessageMB")) << out.toStdString();

    // Random bytes do not compress: the block is as large as the text.
    std::mt19937 random(7);
    // The fixed seed 7 gives the same noise on each run; each character falls between '!' (33) and
    // 'z' (122), 90 values in all.
    auto noise = [&](size_t n) {
        std::string s(n, '\0');
        for (char& c : s)
            c = static_cast<char>('!' + random() % 90);
        return s;
    };
    TestClient client;
    ASSERT_TRUE(client.connect(port));
    client.join("大消息");
    ASSERT_TRUE(waitFor([&] { return client.count("谁登陆了") == 1; }));
    // About 700 KiB of text is under the 1 MiB limit and is relayed; the 20 s wait allows for the
    // large transfer.
    client.send("发送信息", {"http://a/1.png", "大消息", noise(700 * 1024)});
    ASSERT_TRUE(waitFor([&] { return client.count("收到信息") == 1; }, std::chrono::seconds(20)));
    // Over the 1 MiB set in sys.ini: the server ends the connection.
    client.send("发送信息", {"http://a/1.png", "大消息", noise(1300 * 1024)});
    ASSERT_TRUE(waitFor([&] { return client.lost(); }, std::chrono::seconds(20)));
    // The oversized message is never relayed, so the count stays at the one earlier delivery.
    EXPECT_EQ(client.count("收到信息"), 1u);

    ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
    ASSERT_TRUE(server.waitForFinished(10000));
}

TEST(Headless, QuitDoesNotWaitForASongStartWhoseCatalogueNeverAnswers)
{
    // The catalogue takes the connection and never answers: the song start's
    // web work would wait for its whole time-out.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    // Both the music and the radio API point at this listener.
    const QString api = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    QTemporaryDir dir;
    const quint16 port = freePort();
    QProcess server;
    ASSERT_TRUE(startHeadless(server, {"--port", QString::number(port), "--config-dir", dir.path(), "--web-port", "0",
                                       "--music-api", api, "--radio-api", api, "--audio-output", "null"}));
    QByteArray out;
    ASSERT_TRUE(waitForOutput(server, out, "服务端启动成功")) << out.toStdString();
    TestClient client;
    ASSERT_TRUE(client.connect(port));
    client.join("A");
    client.requestSong("A", "晴天", "周某", "1");
    // The request starts at once: the catalogue sees the stream lookup.
    ASSERT_TRUE(waitFor([&] { return silent.hasPendingConnections() || silent.waitForNewConnection(50); }));
    server.write("quit\n");
    // Quit must end the process within 5 s and with code 0 while that lookup is still open.
    ASSERT_TRUE(waitFor([&] { return server.state() == QProcess::NotRunning; }, std::chrono::seconds(5)))
        << "still running";
    EXPECT_EQ(server.exitCode(), 0);
}
