// Listening along in the real lirune-client: the program logs in to the
// real server with "同步收听" switched on in its pz.ini and no web port set,
// learns the port from a web guest's chat line, plays the room's song
// silently (--audio-output null) and writes what it hears to
// --listen-trace; the checks are the in-process session's (listen_room.h).
// Behind relays the test cuts (the room's port and the web port), the
// program shows that a network drop leaves it in step when it returns.
#include <QProcess>

#include "client_fixture.h"
#include "listen_room.h"
#include "tcp_relay.h"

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

    // Starts the client, logged in to ADDRESS:PORT as `nickname` with
    // "同步收听" on, and waits until the room has it.
    void launch(const QString& address, quint16 port, const QStringList& flags)
    {
        ASSERT_TRUE(writeBytes(config.filePath(QStringLiteral("pz.ini")),
                               windIni({{QStringLiteral("IP"), address},
                                        {QStringLiteral("端口"), QString::number(port)},
                                        {QStringLiteral("用户名"), nickname},
                                        {QStringLiteral("是否打开启动"), QStringLiteral("真")}}) +
                                   gbk(QStringLiteral("[Lirune]\r\nListenAlong=真\r\n"))));
        client.setProgram(QDir(binDir()).filePath(QStringLiteral("lirune-client")));
        client.setArguments(QStringList{"--config-dir", config.path(), "--runtime-dir", locks.path(),
                                        "--default-avatar", "http://127.0.0.1:9/a.png", "--music-api-base",
                                        "http://127.0.0.1:9", "--update-base", "", "--unattended", "--audio-output",
                                        "null", "--listen-trace", tracePath} +
                            flags);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start();
        ASSERT_TRUE(client.waitForStarted());
        ASSERT_TRUE(waitFor([&] { return inRoom(); }, 20s)) << "the client in the room";
    }
    bool inRoom()
    {
        const qsizetype from = room->log().size();
        room->command(QStringLiteral("users"));
        waitFor([&] { return room->log().indexOf(QStringLiteral("\n"), from) >= 0; }, 2s);
        return room->log().indexOf(QStringLiteral("\t%1\t").arg(nickname), from) >= 0;
    }

    QString nickname = QStringLiteral("远处的听众");
    QTemporaryDir config, locks;
    QString tracePath = config.filePath(QStringLiteral("listen-trace.jsonl"));
    qint64 traced = 0;
    QProcess client;
};

TEST_F(ListenProgramTest, TheClientProgramPlaysInStepThroughSeekPauseResumeAndSkip)
{
    followsTheRoomThroughSeekPauseResumeAndSkip([&] {
        launch(QStringLiteral("127.0.0.1"), room->port(), {});
        // Nothing else tells the desktop client the web port.
        say(QStringLiteral("大家好"));
    });
    EXPECT_EQ(client.state(), QProcess::Running) << client.readAll().toStdString();
}

TEST_F(ListenProgramTest, TheClientProgramResumesInStepAfterTheNetworkDropsThroughASeekAndASongChange)
{
    const qint64 first = playNext("Long").value("song").toInteger();
    ASSERT_NE(first, 0);
    lirune::test::TcpRelay roomRelay(room->port());
    lirune::test::TcpRelay webRelay(webPort);
    ASSERT_TRUE(roomRelay.open() && webRelay.open());
    launch(QStringLiteral("127.0.0.2"), roomRelay.port(), {"--web-port", QString::number(webRelay.port())});
    ASSERT_TRUE(waitFor([&] { return heardNow().song == first && inStep(200); }, 20s)) << "before the drop";

    // The network goes away for 3 s while the room changes, then comes back.
    const auto outage = [&](const std::function<void()>& meanwhile) {
        roomRelay.cut();
        webRelay.cut();
        const auto back = std::chrono::steady_clock::now() + 3s;
        meanwhile();
        waitFor([&] { return std::chrono::steady_clock::now() >= back; }, 10s);
        ASSERT_TRUE(roomRelay.open() && webRelay.open());
    };
    outage([&] {
        room->command("seek 300", "已跳到");
        EXPECT_TRUE(waitFor([&] { return std::abs(state().value("pos").toDouble() - 27) < 3; }, 2s));
    });
    EXPECT_TRUE(waitFor([&] { return heardNow().song == first && inStep(200); }, 5s))
        << "back after a drop with a seek";

    qint64 next = 0;
    outage([&] { next = playNext("Far").value("song").toInteger(); });
    ASSERT_NE(next, first);
    EXPECT_TRUE(waitFor([&] { return heardNow().song == next && inStep(200); }, 5s))
        << "back after a drop with a song change";
    // A try the cut caught between connecting and the join's answer waits
    // the longest back-off, 30 s, before the next.
    EXPECT_TRUE(waitFor([&] { return inRoom(); }, 45s)) << "the client back in the room";
    EXPECT_EQ(client.state(), QProcess::Running) << client.readAll().toStdString();
}

} // namespace
