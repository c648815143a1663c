// Server CPU while a song plays: the real server process with 200 connected
// clients receiving progress, time and lyric lines, beside the same server
// playing the same song with nobody connected. Reports CPU seconds per
// minute of playback.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "common/musicapi.h"
#include "free_port.h"
#include "test_client.h"
#include "test_library.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::test;
using namespace std::chrono_literals;

namespace {

// utime + stime of a process, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
}

// The server with its own catalogue of `music` and its web page, as a room runs.
void startServer(QProcess& server, const QString& music, const QString& configDir, quint16 port,
                 quint16 catalogPort)
{
    server.start(
        QDir(qEnvironmentVariable("LIRUNE_BIN_DIR", QCoreApplication::applicationDirPath())).filePath("lirune-server"),
        {"--headless", "--port", QString::number(port), "--config-dir", configDir, "--music-dir", music,
         "--catalog-port", QString::number(catalogPort), "--web-port", QString::number(freePort()), "--audio-output",
         "null"});
}

// The first start indexes the library and measures its loudness, which
// later starts find done: without this the first measurement would count it.
bool indexLibrary(const QString& music)
{
    QTemporaryDir cfg;
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    startServer(server, music, cfg.path(), freePort(), freePort());
    QByteArray out;
    const bool done = server.waitForStarted() && waitFor(
                                                     [&] {
                                                         out += server.readAll();
                                                         return out.contains("响度分析") && out.contains("，完成");
                                                     },
                                                     120s);
    server.write("quit\n");
    server.waitForFinished(10000);
    return done;
}

double measure(const QString& music, int clients, int seconds)
{
    QTemporaryDir cfg;
    const quint16 port = freePort();
    const quint16 catalogPort = freePort();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startServer(server, music, cfg.path(), port, catalogPort);
    QByteArray out;
    if (!server.waitForStarted() || !waitFor(
                                        [&] {
                                            out += server.readAllStandardOutput();
                                            return out.contains("服务端启动成功");
                                        },
                                        60s))
        return -1;
    TestClient requester;
    requester.connect(port);
    requester.join("requester");
    std::vector<std::unique_ptr<TestClient>> listeners;
    for (int i = 0; i < clients; ++i) {
        listeners.push_back(std::make_unique<TestClient>());
        listeners.back()->connect(port);
        listeners.back()->join("listener" + std::to_string(i));
    }
    waitFor([&] { return requester.count("谁登陆了") >= 1; });
    server.write("interval 0\n");
    const auto found = MusicApi("http://127.0.0.1:" + std::to_string(catalogPort)).SearchSongs("负载歌曲", 0);
    if (found.empty())
        return -1;
    requester.requestSong("requester", "负载歌曲", "测试", found[0].id);
    if (!waitFor([&] { return requester.count("歌曲播放") == 1; }, 10s))
        return -1;
    if (clients == 0)
        requester.close(); // the player alone
    waitFor([] { return false; }, 1s);
    const double before = cpuSeconds(server.processId());
    QElapsedTimer t;
    t.start();
    waitFor([] { return false; }, std::chrono::seconds(seconds));
    const double used = cpuSeconds(server.processId()) - before;
    const double minutes = t.elapsed() / 60000.0;
    size_t lyricLines = 0, progress = 0, times = 0;
    for (auto& l : listeners) {
        lyricLines += l->count("歌词变更");
        progress += l->count("歌曲进度");
        times += l->count("歌曲时间");
    }
    if (clients)
        std::printf("  %d clients received %zu lyric, %zu progress and %zu time messages\n", clients, lyricLines,
                    progress, times);
    server.write("quit\n");
    server.waitForFinished(10000);
    return used / minutes;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    QTemporaryDir dir;
    QString lrc;
    for (int s = 0; s < 90; s += 2)
        lrc += QStringLiteral("[%1:%2.00]第%3句歌词\n")
                   .arg(s / 60, 2, 10, QChar('0'))
                   .arg(s % 60, 2, 10, QChar('0'))
                   .arg(s / 2 + 1);
    if (!makeLibrary(dir.filePath("music"), {{"load.mp3", "负载歌曲", "测试", "专辑", 90.0, lrc}}))
        return 1;
    if (!indexLibrary(dir.filePath("music")))
        return 1;
    const double alone = measure(dir.filePath("music"), 0, seconds);
    const double loaded = measure(dir.filePath("music"), 200, seconds);
    std::printf("server CPU per minute of playback: player alone %.2f s, with 200 clients %.2f s (ratio %.2f)\n", alone,
                loaded, loaded / alone);
    return 0;
}
