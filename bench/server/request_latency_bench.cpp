// Request latency: from a "点播歌曲" sent to an idle server to its "歌曲播放"
// reaching the client, over the local catalogue, median of 20. Measured
// beside the song start alone (the operator's "play now" on a row put
// straight into the queue), the floor any scheduling can reach.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <clocale>
#include <cstdio>

#include "catalog/catalog_service.h"
#include "common/musicapi.h"
#include "server/core/playback/scheduler.h"
#include "server/core/server_core.h"
#include "server/core/server_settings.h"
#include "test_client.h"
#include "test_library.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;

namespace {

// Compares two timings on a fresh ServerCore in each run: from a song request sent by a client to
// that client seeing 歌曲播放, and from a row appended to the queue and started with PlayNow(0) to the
// same message. A local CatalogService indexes a one-song library once, and its song id is used in
// both paths. Each of the 20 runs does both paths, each with its own temporary config dir. The
// medians are printed, along with the ratio to a 100 ms target.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // With an even count the two middle values are averaged; for 20 samples that is indexes 9 and
    // 10.
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const int runs = 20;
    QTemporaryDir dir;
    if (!makeLibrary(dir.filePath("music"), {{"a.mp3", "基准歌曲", "测试", "专辑", 20.0, ""}}))
        return 1;
    catalog::CatalogService catalogue;
    catalog::CatalogConfig cfg;
    cfg.musicDir = dir.filePath("music").toStdString();
    cfg.dbPath = dir.filePath("index.db").toStdString();
    cfg.port = 0;
    cfg.bindAddress = "127.0.0.1";
    // Port 0 lets the catalogue pick its own port, which port() reads back to build the API base.
    if (!catalogue.start(cfg))
        return 1;
    const std::string api = "http://127.0.0.1:" + std::to_string(catalogue.port());
    // at(0) throws if the search finds nothing, so the benchmark never runs without an id.
    const std::string id = MusicApi(api).SearchSongs("基准歌曲", 0).at(0).id;

    std::vector<double> request, playNow;
    for (int i = 0; i < runs; ++i) {
        // A new core per path keeps either path from inheriting the other's queue or playing song.
        for (bool viaRequest : {true, false}) {
            QTemporaryDir cfgDir;
            ServerCore::Options o;
            o.configDir = cfgDir.path();
            o.port = 0;
            o.audio = {"null", false, 1.0};
            o.musicApiBase = api;
            ServerCore core(o);
            core.initialize();
            core.settings()->setIntervalText("0");
            // Start each run at a random phase of the idle watch period.
            waitFor([] { return false; }, std::chrono::milliseconds(i * 150 % 3000));
            TestClient client;
            client.connect(core.boundPort());
            client.join("bench");
            // Waiting for the join reply keeps the login exchange out of the timed span.
            waitFor([&] { return client.count("谁登陆了") == 1; });
            QElapsedTimer t;
            auto playing = [&] { return client.count("歌曲播放") == 1; };
            if (viaRequest) {
                t.start();
                client.requestSong("bench", "基准歌曲", "测试", id);
                waitFor(playing, std::chrono::seconds(10));
                // nsecsElapsed divided by 1e6 gives milliseconds, keeping the fractional part.
                request.push_back(t.nsecsElapsed() / 1e6);
            } else {
                QueueEntry row;
                // The id fills the last three columns.
                row.columns = {"bench",
                               "基准歌曲",
                               "测试",
                               QString::fromStdString(id),
                               QString::fromStdString(id),
                               QString::fromStdString(id)};
                core.queue()->append(row); // straight into the model: nothing starts yet
                t.start();
                // Row 0 is the one just appended, since each core starts with an empty queue.
                core.scheduler()->PlayNow(0);
                waitFor(playing, std::chrono::seconds(10));
                playNow.push_back(t.nsecsElapsed() / 1e6);
            }
        }
    }
    const double mr = median(request), mp = median(playNow);
    std::printf("request to 歌曲播放, median of %d: %.1f ms (min %.1f, max %.1f)\n", runs, mr,
                *std::min_element(request.begin(), request.end()), *std::max_element(request.begin(), request.end()));
    std::printf("song start alone (play now), median of %d: %.1f ms\n", runs, mp);
    // A request/target value below 1 means the median request was faster than 100 ms.
    std::printf("target 100 ms: request / target = %.2f; request / start alone = %.2f\n", mr / 100.0, mr / mp);
    return 0;
}
