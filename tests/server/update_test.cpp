// The real program in headless mode reads its own update description file
// (fwdgx.txt) from the built-in catalogue, which publishes it from the config
// folder, and writes what it found into its log.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "free_port.h"
#include "gbk.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::test;

TEST(ServerUpdate, TheHeadlessServerLogsWhatItFound)
{
    struct Case {
        const char* name;
        QString fwdgx; // empty: no file
        bool ownHost;  // the built-in catalogue, or a host that is down
        QString expected;
    } cases[] = {
        {"newer", QStringLiteral("////开始最新版本=4.6</P>更新地址= http://127.0.0.1:9/s </P>////结束"), true,
         QStringLiteral("发现新版本 V4.6：http://127.0.0.1:9/s")},
        {"no version", QStringLiteral("////开始更新说明=无</P>////结束"), true, QStringLiteral("更新失效请联系作者")},
        {"no file", {}, true, QStringLiteral("没有更新说明")},
        {"host down", {}, false, QStringLiteral("无法连接")},
    };
    for (const Case& k : cases) {
        QTemporaryDir config, music;
        // The client's file says something else: the server must not read it.
        QFile client(QDir(config.path()).filePath("khdgx.txt"));
        ASSERT_TRUE(client.open(QIODevice::WriteOnly));
        client.write(QByteArray::fromStdString(utf8ToGbk("////开始最新版本=9.9</P>////结束")));
        client.close();
        if (!k.fwdgx.isEmpty()) {
            QFile f(QDir(config.path()).filePath("fwdgx.txt"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromStdString(utf8ToGbk(k.fwdgx.toStdString())));
        }
        QStringList args{"--headless",
                         "--port",
                         QString::number(freePort()),
                         "--config-dir",
                         config.path(),
                         "--music-dir",
                         music.path(),
                         "--catalog-port",
                         QString::number(freePort()),
                         "--web-port",
                         "0",
                         "--audio-output",
                         "null"};
        if (!k.ownHost)
            args << "--update-base" << QStringLiteral("http://127.0.0.1:%1").arg(freePort());
        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QDir(qEnvironmentVariable("LIRUNE_BIN_DIR")).filePath("lirune-server"), args);
        QByteArray out;
        EXPECT_TRUE(waitFor([&] {
            out += server.readAll();
            return QString::fromUtf8(out).contains(k.expected);
        })) << k.name
            << "\n"
            << out.toStdString();
        EXPECT_FALSE(QString::fromUtf8(out).contains("9.9")) << k.name;
        server.write("quit\n");
        server.waitForFinished(10000);
    }
}
