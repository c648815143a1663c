// What keeping requests on disk costs them: a request counts as
// acknowledged once the queue the room sends lists it (the room sends it
// only after room.json holds it). Measured one at a time (20 requests, each
// awaited) and as a flood (N sent back to back, default 500); beside each,
// the same number of chat lines, which the room relays at once: the baseline
// of the same run. Also the cost of one durable write of the final
// room.json, and how many writes the flood took.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <clocale>
#include <cstdio>

#include "common/durable_file.h"
#include "server/core/room/room_keeper.h"
#include "server/core/room/room_state.h"
#include "server/core/server_core.h"
#include "server/core/server_settings.h"
#include "test_client.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;
using Clock = std::chrono::steady_clock;

namespace {

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

size_t rowsListed(const std::string& queueText)
{
    return static_cast<size_t>(std::count(queueText.begin(), queueText.end(), '|'));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int n = argc > 1 ? std::atoi(argv[1]) : 500;
    // room.json goes where the program is run (a disk, not a RAM folder,
    // so the flushes cost what they cost on a server).
    QTemporaryDir dir(QDir::current().filePath("flood-XXXXXX"));
    // A catalogue that never answers: the first song's start stays in
    // flight and every request stays queued.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);

    ServerCore::Options o;
    o.configDir = dir.path();
    o.port = 0;
    o.audio.output = "null";
    o.musicApiBase = "http://127.0.0.1:" + std::to_string(silent.serverPort());
    o.radioApiBase = o.musicApiBase;
    ServerCore core(o);
    core.initialize();
    core.settings()->setIntervalText("0");
    TestClient c;
    if (!c.connect(core.boundPort()))
        return 1;
    c.join("基准");
    if (!waitFor([&] { return c.count("谁登陆了") >= 1; }))
        return 1;

    // One at a time: a request, then a chat line, each awaited.
    std::vector<double> oneRequestMs, oneChatMs;
    for (int i = 0; i < 20; ++i) {
        const size_t listed = rowsListed(c.lastText("已点歌曲"));
        auto t = Clock::now();
        c.requestSong("基准", "单" + std::to_string(i), "", "1");
        waitFor([&] { return rowsListed(c.lastText("已点歌曲")) > listed; });
        oneRequestMs.push_back(ms(c.of("已点歌曲").back().at - t));
        const size_t lines = c.count("收到信息");
        t = Clock::now();
        c.send("发送信息", {"", "基准", "单行" + std::to_string(i)});
        waitFor([&] { return c.count("收到信息") > lines; });
        oneChatMs.push_back(ms(c.of("收到信息").back().at - t));
    }

    // A flood of requests.
    const int writesBefore = core.roomKeeper()->writes();
    const size_t listsBefore = c.count("已点歌曲");
    const size_t rowsBefore = rowsListed(c.lastText("已点歌曲"));
    std::vector<Clock::time_point> sentAt(rowsBefore);
    for (int i = 0; i < n; ++i) {
        sentAt.push_back(Clock::now());
        c.requestSong("基准", "歌" + std::to_string(i), "", "1");
    }
    const bool allListed =
        waitFor([&] { return rowsListed(c.lastText("已点歌曲")) >= rowsBefore + static_cast<size_t>(n); },
                std::chrono::seconds(60));
    std::vector<double> requestMs;
    {
        const auto lists = c.of("已点歌曲");
        size_t next = rowsBefore; // the first request of the flood not yet seen listed
        for (size_t k = listsBefore; k < lists.size(); ++k)
            for (size_t listed = rowsListed(lists[k].text()); next < listed && next < sentAt.size(); ++next)
                requestMs.push_back(ms(lists[k].at - sentAt[next]));
    }
    const int writes = core.roomKeeper()->writes() - writesBefore;

    // Chat lines, relayed at once.
    const size_t chatBefore = c.count("收到信息");
    std::vector<Clock::time_point> chatSentAt;
    for (int i = 0; i < n; ++i) {
        chatSentAt.push_back(Clock::now());
        c.send("发送信息", {"", "基准", "行" + std::to_string(i)});
    }
    waitFor([&] { return c.count("收到信息") >= chatBefore + static_cast<size_t>(n); }, std::chrono::seconds(60));
    std::vector<double> chatMs;
    {
        const auto lines = c.of("收到信息");
        for (size_t k = chatBefore; k < lines.size() && k - chatBefore < chatSentAt.size(); ++k)
            chatMs.push_back(ms(lines[k].at - chatSentAt[k - chatBefore]));
    }

    // One durable write of the final room, alone.
    const std::string bytes = RoomStateFile::toJson(core.roomKeeper()->snapshot());
    std::vector<double> writeMs;
    for (int i = 0; i < 20; ++i) {
        const auto t = Clock::now();
        writeFileDurably(dir.filePath("alone.json").toStdString(), bytes);
        writeMs.push_back(ms(Clock::now() - t));
    }

    std::printf("one at a time (20): request acknowledged p50 %.2f ms, chat line relayed p50 %.2f ms, ratio %.2f\n",
                percentile(oneRequestMs, 0.5), percentile(oneChatMs, 0.5),
                percentile(oneRequestMs, 0.5) / percentile(oneChatMs, 0.5));
    std::printf("flood of requests: %d sent, %zu listed%s\n", n, requestMs.size(),
                allListed ? "" : " (not all in 60 s)");
    std::printf("  acknowledged after  p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", percentile(requestMs, 0.5),
                percentile(requestMs, 0.99), percentile(requestMs, 1.0));
    std::printf("  room.json writes    %d (%.1f requests per write)\n", writes,
                writes ? static_cast<double>(n) / writes : 0.0);
    std::printf("flood of chat lines: %d sent, %zu relayed\n", n, chatMs.size());
    std::printf("  relayed after       p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", percentile(chatMs, 0.5),
                percentile(chatMs, 0.99), percentile(chatMs, 1.0));
    std::printf("one durable write of the final room.json (%zu bytes): median %.2f ms\n", bytes.size(),
                percentile(writeMs, 0.5));
    std::printf("ratio request/chat  p50 %.2f  p99 %.2f\n", percentile(requestMs, 0.5) / percentile(chatMs, 0.5),
                percentile(requestMs, 0.99) / percentile(chatMs, 0.99));
    return 0;
}
