// The background web helper against a real HTTP server on loopback.
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "http.h"
#include "http_limits.h"
#include "raw_http_server.h"
#include "wait.h"
#include "web_tasks.h"

using namespace lirune;
using namespace lirune::client;
using lirune::test::httpResponse;
using lirune::test::RawHttpServer;
using lirune::test::RawRequest;
using lirune::test::waitFor;

namespace {

// "/slow" never answers; "/big/N" answers N bytes; anything else "ok:<path>".
class WebTasksTest : public ::testing::Test {
protected:
    // A nullopt return sends nothing, which is how /slow hangs. /big/N reads N with stoul, so the
    // suffix must be a plain decimal byte count.
    RawHttpServer server{[](const RawRequest& r) -> std::optional<std::string> {
        const std::string target = r.target();
        if (target == "/slow")
            return std::nullopt;
        if (target.starts_with("/big/"))
            return httpResponse(200, std::string(std::stoul(target.substr(5)), 'x'));
        if (target == "/missing")
            return httpResponse(404, "no such thing", {}, "Not Found");
        return httpResponse(200, "ok:" + target);
    }};

    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(server.port()) + path;
    }
    std::function<std::string(WebJob&)> get(const std::string& path) const
    {
        // The URL is built now and copied into the lambda, so the work on the worker thread does
        // not touch the fixture.
        return [u = url(path)](WebJob&) { return HttpGetBytes(u); };
    }
};

} // namespace

TEST_F(WebTasksTest, WorkRunsOnAWorkerAndTheResultArrivesOnTheOwnersThread)
{
    WebTasks web;
    QThread* workThread = nullptr;
    QThread* doneThread = nullptr;
    std::string body;
    web.run<std::string>(
        QString(), WebTasks::kPage,
        [&, u = url("/hello")](WebJob&) {
            workThread = QThread::currentThread();
            return HttpGetBytes(u);
        },
        [&](std::string b) {
            doneThread = QThread::currentThread();
            body = std::move(b);
        });
    // waitFor has to let the delivery run on this thread. The work ran on another thread, done ran
    // here, and pending is back to 0 afterwards.
    ASSERT_TRUE(waitFor([&] { return doneThread != nullptr; }));
    EXPECT_EQ(body, "ok:/hello");
    EXPECT_NE(workThread, QThread::currentThread());
    EXPECT_EQ(doneThread, QThread::currentThread());
    EXPECT_EQ(web.pending(), 0);
}

TEST_F(WebTasksTest, ANewerRunOfTheLaneReplacesTheOlderOne)
{
    WebTasks web;
    std::vector<std::string> delivered;
    std::atomic<bool> olderStarted{false};
    web.run<std::string>(
        QStringLiteral("search"), WebTasks::kPage,
        [&, u = url("/slow")](WebJob&) {
            olderStarted = true;
            return HttpGetBytes(u);
        },
        [&](std::string b) { delivered.push_back("older:" + b); });
    // The older run is inside its exchange before the newer one is queued, so the replacement must
    // stop a live request, not just a queued one.
    ASSERT_TRUE(waitFor([&] { return olderStarted.load(); }));
    web.run<std::string>(QStringLiteral("search"), WebTasks::kPage, get("/second"),
                         [&](std::string b) { delivered.push_back(b); });
    // Another lane is not affected.
    web.run<std::string>(QStringLiteral("covers"), WebTasks::kPage, get("/cover"),
                         [&](std::string b) { delivered.push_back(b); });
    // The older run's exchange is stopped (it would otherwise wait 15 s).
    ASSERT_TRUE(waitFor([&] { return web.pending() == 0; }, std::chrono::seconds(8)));
    // Sorted because the two lanes may deliver in either order.
    std::sort(delivered.begin(), delivered.end());
    EXPECT_EQ(delivered, (std::vector<std::string>{"ok:/cover", "ok:/second"}));
    EXPECT_FALSE(web.isRunning(QStringLiteral("search")));
}

TEST_F(WebTasksTest, CancelDropsTheResult)
{
    WebTasks web;
    bool delivered = false;
    web.run<std::string>(QStringLiteral("page"), WebTasks::kPage, get("/slow"), [&](std::string) { delivered = true; });
    EXPECT_TRUE(web.isRunning(QStringLiteral("page")));
    // Cancelled while /slow hangs. pending reaches 0 only once the worker has returned, and done
    // is never called.
    web.cancel(QStringLiteral("page"));
    ASSERT_TRUE(waitFor([&] { return web.pending() == 0; }, std::chrono::seconds(8)));
    EXPECT_FALSE(delivered);
}

TEST_F(WebTasksTest, TheOverallDeadlineEndsASilentServer)
{
    WebTasks web;
    std::optional<std::string> body;
    // Two exchanges in one run share the deadline: the second starts with
    // what the first left, so it fails at once.
    web.run<std::string>(
        QString(), WebTasks::Limits{400, 0},
        [u = url("/slow"), v = url("/fast")](WebJob&) {
            std::string first = HttpGetBytes(u);
            return first + "|" + HttpGetBytes(v);
        },
        [&](std::string b) { body = std::move(b); });
    // Well inside the transport's own 15 s time-out.
    ASSERT_TRUE(waitFor([&] { return body.has_value(); }, std::chrono::seconds(8)));
    // Each failed exchange yields an empty string, so the joined result is just "|".
    EXPECT_EQ(*body, "|");
}

TEST_F(WebTasksTest, TheByteCapRefusesALargerBody)
{
    // A body of 2 MiB over a 1 MiB cap is refused and delivered empty. A body exactly at the cap
    // arrives whole, and cap 0 imposes no limit.
    struct Case {
        qint64 cap;
        std::size_t size;
        bool whole;
    } cases[] = {
        {1024 * 1024, 2 * 1024 * 1024, false}, // over the cap
        {1024 * 1024, 1024 * 1024, true},      // exactly the cap
        {0, 3 * 1024 * 1024, true},            // no cap
    };
    WebTasks web;
    for (const Case& c : cases) {
        std::optional<std::string> body;
        // The unnamed lane is reused for each case, each run waiting for the previous one's
        // delivery.
        web.run<std::string>(QString(), WebTasks::Limits{15000, c.cap}, get("/big/" + std::to_string(c.size)),
                             [&](std::string b) { body = std::move(b); });
        ASSERT_TRUE(waitFor([&] { return body.has_value(); }));
        EXPECT_EQ(body->size(), c.whole ? c.size : 0u) << "cap " << c.cap << " size " << c.size;
    }
}

TEST_F(WebTasksTest, AStreamGoesToTheSinkWithProgressOnTheOwnersThread)
{
    WebTasks web;
    const std::size_t size = 3 * 1024 * 1024;
    std::optional<HttpStreamResult> result;
    std::size_t sunk = 0;
    qint64 lastReceived = -1;
    QThread* progressThread = nullptr;
    // The sink counts bytes on the worker. job.progress forwards (received, total) to the last
    // callback, which must run on the owner's thread. The nullptr fills the context slot.
    web.run<HttpStreamResult>(
        QString(), WebTasks::kDownload,
        [&, u = url("/big/" + std::to_string(size))](WebJob& job) {
            return HttpGetStream(
                u,
                [&](std::string_view piece) {
                    sunk += piece.size();
                    return true;
                },
                [&](std::int64_t received, std::int64_t total) { job.progress(received, total); });
        },
        [&](HttpStreamResult r) { result = r; }, nullptr,
        [&](qint64 received, qint64) {
            progressThread = QThread::currentThread();
            lastReceived = received;
        });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_TRUE(result->ok);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->received, qint64(size));
    EXPECT_EQ(sunk, size);
    EXPECT_EQ(lastReceived, qint64(size)); // the whole always reported
    EXPECT_EQ(progressThread, QThread::currentThread());
}

TEST_F(WebTasksTest, AFailedStreamIsNotOk)
{
    struct Case {
        std::string path;
        bool sinkAccepts;
        bool ok;
    } cases[] = {
        {"/missing", true, false},  // error status
        {"/big/100", false, false}, // the sink refused (a failed write)
        {"/big/100", true, true},
    };
    for (const Case& c : cases) {
        // HttpGetStream is called directly, without WebTasks. A sink returning false counts as a
        // failed write, and a 404 fails even though the sink accepts.
        const HttpStreamResult r = HttpGetStream(url(c.path), [&](std::string_view) { return c.sinkAccepts; });
        EXPECT_EQ(r.ok, c.ok) << c.path;
    }
}

TEST_F(WebTasksTest, NothingArrivesForADeadContextOrAfterTheHelperDies)
{
    bool delivered = false;
    {
        WebTasks web;
        auto context = std::make_unique<QObject>();
        web.run<std::string>(
            QString(), WebTasks::kPage, get("/fast"), [&](std::string) { delivered = true; }, context.get());
        // waitForWorkers blocks this thread with no event processing, so the work is finished but
        // its delivery is still queued when the context is destroyed.
        web.waitForWorkers();
        context.reset();
        // The run still completes and pending drops to 0, but done is skipped for the dead
        // context.
        ASSERT_TRUE(waitFor([&] { return web.pending() == 0; }));
        EXPECT_FALSE(delivered);
    }
    {
        auto web = std::make_unique<WebTasks>();
        std::atomic<bool> started{false};
        web->run<std::string>(
            QString(), WebTasks::kPage,
            [&, u = url("/slow")](WebJob&) {
                started = true;
                return HttpGetBytes(u);
            },
            [&](std::string) { delivered = true; });
        ASSERT_TRUE(waitFor([&] { return started.load(); }));
        web.reset(); // cancels the exchange and waits for the worker
        // Any queued delivery would run here; none may arrive once the helper is gone.
        QCoreApplication::processEvents();
        EXPECT_FALSE(delivered);
    }
}
