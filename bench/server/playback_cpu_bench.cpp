// Server CPU while a song plays: the real server process with 200 connected
// clients receiving progress, time and lyric lines, beside the same server
// playing the same song with nobody connected. Reports CPU seconds per
// minute of playback.
//
//   bench_playback_cpu [seconds] [--thread-per-client] [--song-seconds N]
//
// The song is 90 s long unless --song-seconds says otherwise; the progress
// value changes more often the shorter the song, and that sets how often
// every client is written to.
//
// By default the listeners share one event loop on one thread. On loopback
// the kernel charges the sender for waking the receiver, so 200 clients with
// threads of their own (each woken, and preempting the server, per message)
// bill the server for work that on a LAN happens on the listeners' machines.
// --thread-per-client runs the test clients as before, one connection and
// two threads each, for comparison.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/musicapi.h"
#include "encoded_block.h"
#include "framed_stream.h"
#include "free_port.h"
#include "test_client.h"
#include "test_library.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::test;
using namespace std::chrono_literals;

namespace {

// Listeners that only read: every connection on one io_context run by one
// thread, counting what arrives by command.
class OneLoopListeners {
public:
    ~OneLoopListeners()
    {
        m_io.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    bool connect(uint16_t port, int count)
    {
        for (int i = 0; i < count; ++i) {
            asio::ip::tcp::socket socket(m_io);
            asio::error_code ec;
            socket.connect({asio::ip::address_v4::loopback(), port}, ec);
            if (ec)
                return false;
            socket.set_option(asio::ip::tcp::no_delay(true), ec);
            detail::FramedStream::Callbacks cb;
            cb.onMessage = [this](std::string_view, std::string_view body, std::size_t, std::shared_ptr<const void>) {
                Message m = DecodeMessage(body);
                if (m.command.empty())
                    return;
                std::lock_guard lock(m_mutex);
                ++m_counts[gbkToUtf8(m.command)];
            };
            cb.codes = {10, 9999, 10};
            auto stream = std::make_shared<detail::FramedStream>(std::move(socket), ChannelOptions{}, std::move(cb));
            stream->start();
            stream->send(std::make_shared<const wire::EncodedBlock>(
                std::make_shared<const Bytes>(proto::userJoin("listener" + std::to_string(i), "127.0.0.1"))));
            m_streams.push_back(std::move(stream));
        }
        m_thread = std::thread([this] {
            auto work = asio::make_work_guard(m_io);
            m_io.run();
        });
        return true;
    }

    size_t count(const std::string& command) const
    {
        std::lock_guard lock(m_mutex);
        auto it = m_counts.find(command);
        return it == m_counts.end() ? 0 : it->second;
    }

private:
    asio::io_context m_io{1};
    std::vector<std::shared_ptr<detail::FramedStream>> m_streams;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, size_t> m_counts;
};

// The floor under any server: `perSecond` rounds a second of one bare
// non-blocking write of a framed progress message to each of `clients`
// loopback sockets, read by one epoll loop on another thread. Returns the
// writing thread's CPU per minute, which on loopback includes the
// receivers' share that the kernel charges to the sender.
double bareWrites(int clients, double perSecond, int seconds)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 512) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return -1;
    std::vector<int> readers, writers;
    const int one = 1;
    for (int i = 0; i < clients; ++i) {
        const int r = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(r, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            return -1;
        const int w = ::accept(listener, nullptr, nullptr);
        ::setsockopt(w, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::fcntl(w, F_SETFL, ::fcntl(w, F_GETFL) | O_NONBLOCK);
        ::fcntl(r, F_SETFL, ::fcntl(r, F_GETFL) | O_NONBLOCK);
        readers.push_back(r);
        writers.push_back(w);
    }
    ::close(listener);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        const int ep = ::epoll_create1(0);
        for (int r : readers) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = r;
            ::epoll_ctl(ep, EPOLL_CTL_ADD, r, &ev);
        }
        epoll_event events[256];
        char buf[4096];
        while (!done) {
            const int n = ::epoll_wait(ep, events, 256, 100);
            for (int i = 0; i < n; ++i)
                while (::read(events[i].data.fd, buf, sizeof buf) > 0) {
                }
        }
        ::close(ep);
    });
    wire::EncodedBlock block(std::make_shared<const Bytes>(proto::songProgress("288")));
    std::unique_ptr<wire::EncodedBlock::Frames> own;
    const std::string& frame = block.framesFor(6, own).meta;
    const auto period = std::chrono::duration<double>(1.0 / perSecond);
    timespec t0{}, t1{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
        for (int w : writers)
            (void)!::write(w, frame.data(), frame.size());
        next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
        std::this_thread::sleep_until(next);
    }
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    done = true;
    reader.join();
    for (int fd : readers)
        ::close(fd);
    for (int fd : writers)
        ::close(fd);
    const double used = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
    return used / (seconds / 60.0);
}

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

struct Measured {
    double cpuPerMinute = -1;
    double progressPerClientSecond = 0; // what each client received in the window
};

Measured measure(const QString& music, int clients, int seconds, bool threadPerClient)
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
        return {};
    TestClient requester;
    requester.connect(port);
    requester.join("requester");
    std::vector<std::unique_ptr<TestClient>> listeners;
    OneLoopListeners oneLoop;
    if (threadPerClient) {
        for (int i = 0; i < clients; ++i) {
            listeners.push_back(std::make_unique<TestClient>());
            listeners.back()->connect(port);
            listeners.back()->join("listener" + std::to_string(i));
        }
    } else if (clients && !oneLoop.connect(port, clients)) {
        return {};
    }
    waitFor([&] { return requester.count("谁登陆了") >= 1; });
    server.write("interval 0\n");
    const auto found = MusicApi("http://127.0.0.1:" + std::to_string(catalogPort)).SearchSongs("负载歌曲", 0);
    if (found.empty())
        return {};
    requester.requestSong("requester", "负载歌曲", "测试", found[0].id);
    if (!waitFor([&] { return requester.count("歌曲播放") == 1; }, 10s))
        return {};
    if (clients == 0)
        requester.close(); // the player alone
    waitFor([] { return false; }, 1s);
    const auto progressSoFar = [&] {
        size_t n = oneLoop.count("歌曲进度");
        for (auto& l : listeners)
            n += l->count("歌曲进度");
        return n;
    };
    const size_t progressBefore = progressSoFar();
    const double before = cpuSeconds(server.processId());
    QElapsedTimer t;
    t.start();
    waitFor([] { return false; }, std::chrono::seconds(seconds));
    const double used = cpuSeconds(server.processId()) - before;
    const double minutes = t.elapsed() / 60000.0;
    Measured result;
    result.cpuPerMinute = used / minutes;
    if (clients)
        result.progressPerClientSecond = (progressSoFar() - progressBefore) / double(clients) / (minutes * 60);
    size_t lyricLines = 0, progress = 0, times = 0;
    for (auto& l : listeners) {
        lyricLines += l->count("歌词变更");
        progress += l->count("歌曲进度");
        times += l->count("歌曲时间");
    }
    lyricLines += oneLoop.count("歌词变更");
    progress += oneLoop.count("歌曲进度");
    times += oneLoop.count("歌曲时间");
    if (clients)
        std::printf("  %d clients received %zu lyric, %zu progress and %zu time messages\n", clients, lyricLines,
                    progress, times);
    server.write("quit\n");
    server.waitForFinished(10000);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    int seconds = 20;
    bool threadPerClient = false;
    int songSeconds = 90;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--thread-per-client") == 0)
            threadPerClient = true;
        else if (std::strcmp(argv[i], "--song-seconds") == 0 && i + 1 < argc)
            songSeconds = std::max(30, std::atoi(argv[++i]));
        else
            seconds = std::atoi(argv[i]);
    }
    QTemporaryDir dir;
    QString lrc;
    for (int s = 0; s < songSeconds; s += 2)
        lrc += QStringLiteral("[%1:%2.00]第%3句歌词\n")
                   .arg(s / 60, 2, 10, QChar('0'))
                   .arg(s % 60, 2, 10, QChar('0'))
                   .arg(s / 2 + 1);
    if (!makeLibrary(dir.filePath("music"), {{"load.mp3", "负载歌曲", "测试", "专辑", double(songSeconds), lrc}}))
        return 1;
    if (!indexLibrary(dir.filePath("music")))
        return 1;
    const double alone = measure(dir.filePath("music"), 0, seconds, threadPerClient).cpuPerMinute;
    const Measured loaded = measure(dir.filePath("music"), 200, seconds, threadPerClient);
    if (alone <= 0 || loaded.cpuPerMinute <= 0)
        return 1;
    std::printf("server CPU per minute of playback: player alone %.2f s, with 200 clients (%s) %.2f s (ratio %.2f)\n",
                alone, threadPerClient ? "a thread pair each" : "one event loop", loaded.cpuPerMinute,
                loaded.cpuPerMinute / alone);
    // The least any server could add: one bare write per client each time
    // the progress value changes (time and line ride in the same write).
    const double floor = bareWrites(200, loaded.progressPerClientSecond, seconds);
    const double added = loaded.cpuPerMinute - alone;
    std::printf("floor: %.2f bare writes per client a second cost %.2f s per minute (alone + floor = ratio %.2f); "
                "the server adds %.2f s, %.2f times the floor\n",
                loaded.progressPerClientSecond, floor, (alone + floor) / alone, added, added / floor);
    return 0;
}
