// Listening along in the real lirune-client: the program logs in to the
// real server with "同步收听" switched on in its pz.ini and no web port set,
// learns the port from a web guest's chat line, plays the room's song
// silently (--audio-output null) and writes what it hears to
// --listen-trace; the checks are the in-process session's (listen_room.h).
#include <QProcess>

#include "client_fixture.h"
#include "listen_room.h"

using namespace lirune::client;
using namespace lirune::client::test;

namespace {

class ListenProgramTest : public ListenRoomTest {
protected:
    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.terminate();
            if (!client.waitForFinished(10000))
                client.kill();
            client.waitForFinished(2000);
        }
    }

    // The trace's complete lines since the last call.
    void listen() override
    {
        QFile f(tracePath);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(traced))
            return;
        const QByteArray bytes = f.readAll();
        const qsizetype end = bytes.lastIndexOf('\n');
        if (end < 0)
            return;
        traced += end + 1;
        for (const QByteArray& line : bytes.left(end).split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            heard.push_back({o.value("at").toDouble(), o.value("heard").toDouble(), o.value("song").toInteger(),
                             o.value("playing").toBool()});
        }
    }
    ListenSession::Sample heardNow() override
    {
        listen();
        return heard.empty() ? ListenSession::Sample{} : heard.back();
    }

    QTemporaryDir config, locks;
    QString tracePath = config.filePath(QStringLiteral("listen-trace.jsonl"));
    qint64 traced = 0;
    QProcess client;
};

TEST_F(ListenProgramTest, TheClientProgramPlaysInStepThroughSeekPauseResumeAndSkip)
{
    ASSERT_TRUE(writeBytes(config.filePath(QStringLiteral("pz.ini")),
                           windIni({{QStringLiteral("IP"), QStringLiteral("127.0.0.1")},
                                    {QStringLiteral("端口"), QString::number(room->port())},
                                    {QStringLiteral("用户名"), QStringLiteral("远处的听众")},
                                    {QStringLiteral("是否打开启动"), QStringLiteral("真")}}) +
                               gbk(QStringLiteral("[Lirune]\r\nListenAlong=真\r\n"))));
    client.setProgram(QDir(binDir()).filePath(QStringLiteral("lirune-client")));
    client.setArguments({"--config-dir", config.path(), "--runtime-dir", locks.path(), "--default-avatar",
                         "http://127.0.0.1:9/a.png", "--music-api-base", "http://127.0.0.1:9", "--update-base", "",
                         "--unattended", "--audio-output", "null", "--listen-trace", tracePath});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);

    followsTheRoomThroughSeekPauseResumeAndSkip([&] {
        client.start();
        ASSERT_TRUE(client.waitForStarted());
        ASSERT_TRUE(waitFor([&] {
            room->command(QStringLiteral("users"));
            return room->log().contains(QStringLiteral("\t远处的听众\t"));
        }, 20s)) << "the client in the room";
        // Nothing else tells the desktop client the web port.
        say(QStringLiteral("大家好"));
    });
    EXPECT_EQ(client.state(), QProcess::Running) << client.readAll().toStdString();
}

} // namespace
