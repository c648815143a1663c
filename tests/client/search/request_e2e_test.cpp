// End to end: the client searches the demo library served by the real
// server's built-in catalogue, double-clicks a row, and the real server
// (headless, silent) queues and starts that song; the client shows it.
#include <QLabel>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "search_controller.h"
#include "song_fixture.h"

using namespace lirune;
using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::waitFor;

namespace {

// lirune-server --headless --audio-output null with the demo library built in.
class LibraryServer {
public:
    bool start()
    {
        const QString library = demoLibrary();
        if (library.isEmpty())
            return false;
        m_port = freePort();
        m_catalogPort = freePort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.path()); // the index goes here
        m_process.setProcessEnvironment(env);
        m_process.setProgram(QDir(binDir()).filePath(QStringLiteral("lirune-server")));
        m_process.setArguments({QStringLiteral("--headless"), QStringLiteral("--audio-output"), QStringLiteral("null"),
                                QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--config-dir"),
                                m_dir.path(), QStringLiteral("--music-dir"), library, QStringLiteral("--catalog-port"),
                                QString::number(m_catalogPort), QStringLiteral("--web-port"), QStringLiteral("0")});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, [this] { m_log += QString::fromUtf8(m_process.readAll()); });
        m_process.start();
        return waitFor(
            [this] {
                return m_log.contains(QStringLiteral("服务端启动成功")) && m_log.contains(QStringLiteral("曲库服务："));
            },
            std::chrono::seconds(60));
    }
    ~LibraryServer()
    {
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
    TestClient c(windIni({{QStringLiteral("IP"), QStringLiteral("127.0.0.1")},
                          {QStringLiteral("端口"), QString::number(server.port())},
                          {QStringLiteral("用户名"), QStringLiteral("小明")},
                          {QStringLiteral("是否打开启动"), QStringLiteral("真")}}),
                 ChannelOptions{}, QString(), server.catalogue());
    ASSERT_TRUE(c.app->StartClient());
    c.window()->show();
    QTreeWidget* songs = c.find<QTreeWidget>(QStringLiteral("音乐列表框"));
    ASSERT_TRUE(waitFor([&] { return songs->isEnabled(); })) << "connected";

    c.find<QLineEdit>(QStringLiteral("搜索框"))->setText(QStringLiteral("童年"));
    c.find<QPushButton>(QStringLiteral("搜索按钮"))->click();
    ASSERT_TRUE(waitFor([&] { return songs->topLevelItemCount() == 1; }));
    EXPECT_EQ(songs->topLevelItem(0)->text(0), QStringLiteral("童年"));
    EXPECT_EQ(songs->topLevelItem(0)->text(1), QStringLiteral("老歌手"));

    selectRow(songs, 0);
    emit songs->itemDoubleClicked(songs->topLevelItem(0), 0);
    QLabel* status = c.find<QLabel>(QStringLiteral("透明标签1"));
    ASSERT_TRUE(waitFor([&] { return status->text() == QStringLiteral("点播歌曲《童年》成功！"); }))
        << status->text().toStdString();
    // The server starts it and every client hears of it.
    QLabel* playing = c.find<QLabel>(QStringLiteral("歌曲名称显示"));
    EXPECT_TRUE(
        waitFor([&] { return playing->text().startsWith(QStringLiteral("童年-老歌手")); }, std::chrono::seconds(30)))
        << playing->text().toStdString() << "\n"
        << server.log().toStdString();
    EXPECT_TRUE(c.prompts->shown.empty());
}
