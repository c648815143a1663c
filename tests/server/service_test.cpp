// The real program as a system service runs it: commands through the console
// socket (attached with `lirune-server --console`), the room's state in its
// own folder, the music folder from sys.ini and SIGHUP scanning it again.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

#include "free_port.h"
#include "test_library.h"
#include "wait.h"

using namespace lirune::test;

namespace {

QString serverBinary()
{
    return QDir(qEnvironmentVariable("LIRUNE_BIN_DIR")).filePath("lirune-server");
}

class ServiceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QProcess server;
    QByteArray out;

    QString path(const QString& name) const { return dir.filePath(name); }

    // A headless server with no standard input, as systemd starts it.
    void start(const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CACHE_HOME", path("cache"));
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.setStandardInputFile(QProcess::nullDevice());
        server.start(serverBinary(), QStringList{"--headless", "--port", QString::number(freePort()), "--web-port",
                                                 "0", "--audio-output", "null", "--config-dir", path("etc")} +
                                         args);
        ASSERT_TRUE(server.waitForStarted());
        ASSERT_TRUE(waitForOutput("服务端启动成功")) << out.toStdString();
    }

    bool waitForOutput(const char* text)
    {
        return waitFor([&] {
            out += server.readAll();
            return out.contains(text);
        }, std::chrono::seconds(20));
    }

    // Runs `lirune-server --console SOCKET` with `input`; returns what it printed.
    QString attach(const QByteArray& input, int* exitCode = nullptr)
    {
        QProcess console;
        console.start(serverBinary(), {"--console", path("console.sock")});
        console.write(input);
        console.closeWriteChannel();
        EXPECT_TRUE(console.waitForFinished(10000));
        if (exitCode)
            *exitCode = console.exitCode();
        return QString::fromUtf8(console.readAllStandardOutput() + console.readAllStandardError());
    }

    void TearDown() override
    {
        if (server.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(server.processId()), SIGTERM);
            server.waitForFinished(10000);
        }
    }
};

} // namespace

TEST_F(ServiceTest, ConsoleSocketRunsCommandsAndQuitEndsTheServer)
{
    start({"--console-socket", path("console.sock"), "--state-dir", path("state")});
    // Owner and group only: the service's group is who may run the room.
    const QFileInfo socket(path("console.sock"));
    ASSERT_TRUE(socket.exists());
    EXPECT_TRUE(socket.permissions() & QFile::ReadGroup);
    EXPECT_TRUE(socket.permissions() & QFile::WriteGroup);
    EXPECT_FALSE(socket.permissions() & (QFile::ReadOther | QFile::WriteOther));

    // The last line has no line end and still counts; every answer arrives
    // before the attached side ends.
    int rc = -1;
    const QString answers = attach("group 服务群\n\nusers\nallowskip 开", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(answers.contains("服务群")) << answers.toStdString();
    EXPECT_TRUE(answers.contains("（无在线用户）")) << answers.toStdString();
    EXPECT_TRUE(answers.contains("allowskip：on")) << answers.toStdString();
    EXPECT_TRUE(attach("bogus\n").contains("未知命令：bogus"));

    // Two operators at once each get their own answers.
    QProcess other;
    other.start(serverBinary(), {"--console", path("console.sock")});
    other.write("now\n");
    EXPECT_TRUE(attach("help\n").contains("命令："));
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(10000));
    EXPECT_TRUE(other.readAllStandardOutput().contains("当前暂无播放歌曲"));

    attach("quit\n", &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitCode(), 0);
    // Settings beside sys.ini, the room's state in its own folder.
    EXPECT_TRUE(QFile::exists(path("etc/sys.ini")));
    EXPECT_TRUE(QFile::exists(path("state/room.json")));
    EXPECT_FALSE(QFile::exists(path("etc/room.json")));
}

TEST_F(ServiceTest, AttachingWithNoServerFailsWithTheSocketNamed)
{
    int rc = -1;
    const QString text = attach("users\n", &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(text.contains(path("console.sock"))) << text.toStdString();
}

TEST_F(ServiceTest, MusicFolderFromSysIniAndReloadScansItAgain)
{
    const QString music = path("music");
    ASSERT_TRUE(makeLibrary(music, {{"a.mp3", "第一首", "歌手", "专辑", 1.0, {}}}));
    QDir().mkpath(path("etc"));
    {
        QFile ini(path("etc/sys.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Lirune]\r\nMusicDir=" + music.toUtf8() + "\r\n");
    }
    start({"--catalog-port", QString::number(freePort()), "--console-socket", path("console.sock")});
    ASSERT_TRUE(waitForOutput("（1 首）")) << out.toStdString();

    ASSERT_TRUE(makeSong(music, {"b.mp3", "第二首", "歌手", "专辑", 1.0, {}}, 500));
    ::kill(static_cast<pid_t>(server.processId()), SIGHUP);
    ASSERT_TRUE(waitForOutput("曲库已更新（2 首）")) << out.toStdString();
    EXPECT_EQ(server.state(), QProcess::Running);
}

// The queue rules come from sys.ini at start-up and again with SIGHUP.
TEST_F(ServiceTest, QueueRulesComeFromSysIniAndAReload)
{
    auto writeIni = [this](const QByteArray& lirune) {
        QDir().mkpath(path("etc"));
        QFile ini(path("etc/sys.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Lirune]\r\n" + lirune);
    };
    writeIni("NoDuplicates=on\r\nReplayCooldownMinutes=30\r\n");
    start({"--console-socket", path("console.sock")});
    QString answers = attach("dupes\ncap\ncooldown\nmaxlength\n");
    EXPECT_TRUE(answers.contains("dupes：on\ncap：off\ncooldown：30\nmaxlength：off\n")) << answers.toStdString();

    writeIni("NoDuplicates=off\r\nMaxWaitingPerUser=2\r\nMaxSongMinutes=8\r\n");
    ::kill(static_cast<pid_t>(server.processId()), SIGHUP);
    ASSERT_TRUE(waitForOutput("已重新读取 sys.ini")) << out.toStdString();
    answers = attach("dupes\ncap\ncooldown\nmaxlength\n");
    EXPECT_TRUE(answers.contains("dupes：off\ncap：2\ncooldown：off\nmaxlength：8\n")) << answers.toStdString();
    EXPECT_TRUE(out.contains("每人最多 2 首歌等待")) << out.toStdString();
}
