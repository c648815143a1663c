// The request flow: the interval rule, the message on the wire (read by our
// real server channel), the outcome texts and the history on every attempt.
#include <QLabel>
#include <QTreeWidget>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

#include "client_state.h"
#include "commands.h"
#include "history_page.h"
#include "message.h"
#include "request_timing.h"
#include "song_fixture.h"
#include "song_requester.h"
#include "song_rows.h"
#include "test_server.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::waitFor;

TEST(RequestTiming, FirstIsFreeLaterOnesWaitForTheIntervalFromTheLastAccepted)
{
    const QDateTime t0(QDate(2026, 5, 1), QTime(12, 0, 0));
    struct Step {
        int atSeconds;
        int interval;
        bool accepted;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"first request free", {{0, 3600, true}}},
        {"too soon, then measured from the first", {{0, 10, true}, {3, 10, false}, {10, 10, true}, {19, 10, false}}},
        {"refused attempts do not move the mark", {{0, 10, true}, {9, 10, false}, {9, 10, false}, {10, 10, true}}},
        {"interval 0: every request passes", {{0, 0, true}, {0, 0, true}, {0, 0, true}}},
        {"exactly the interval passes", {{0, 5, true}, {5, 5, true}, {9, 5, false}, {10, 5, true}}},
    };
    for (const Case& c : cases) {
        RequestTiming timing;
        for (const Step& s : c.steps)
            EXPECT_EQ(timing.admit(t0.addSecs(s.atSeconds), s.interval), s.accepted) << c.name << " at " << s.atSeconds;
    }
    // Whole seconds of the clock: 12:00:00.900 to 12:00:01.100 is one second.
    RequestTiming timing;
    EXPECT_TRUE(timing.admit(t0.addMSecs(900), 1));
    EXPECT_TRUE(timing.admit(t0.addMSecs(1100), 1));
}

namespace {

// Holds the first address lookup of song 7 back until `overtaken` holds (or
// a second has passed), so that a later request can overtake it.
struct SlowSeven {
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<bool> on{false};
    std::function<bool()> overtaken;

    void wait(const std::string& id)
    {
        if (id != "7" || !on.exchange(false))
            return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        std::unique_lock lock(mutex);
        // Polled: the test server's record gives no signal to wait on.
        while (!overtaken() && std::chrono::steady_clock::now() < until)
            cv.wait_for(lock, std::chrono::milliseconds(10));
    }
};

// A catalogue whose song 404 has no stream address; every other song has one.
std::unique_ptr<lirune::test::RawHttpServer> songUrlCatalogue(SlowSeven* slow)
{
    return std::make_unique<lirune::test::RawHttpServer>([slow](const lirune::test::RawRequest& r) {
        const std::string t = r.target();
        std::string body = "{}";
        if (t.rfind("/song/url?", 0) == 0) {
            const std::string id = t.substr(t.find("id=") + 3, t.find('&') - t.find("id=") - 3);
            slow->wait(id);
            body = id == "404" ? R"({"data":[{"id":404,"url":null,"br":0}],"code":200})"
                               : R"({"data":[{"id":)" + id + R"(,"url":"http://127.0.0.1:9/)" + id +
                                     R"(.mp3","br":320000}],"code":200})";
        }
        return std::optional<std::string>(lirune::test::httpResponse(200, body));
    });
}

QByteArray pzFor(quint16 port)
{
    return windIni({{QStringLiteral("IP"), QStringLiteral("127.0.0.1")},
                    {QStringLiteral("端口"), QString::number(port)},
                    {QStringLiteral("用户名"), QStringLiteral("小明")},
                    {QStringLiteral("是否打开启动"), QStringLiteral("真")}});
}

struct RequestFlowTest : ::testing::Test {
    TestServer server;
    SlowSeven slowSeven;
    std::unique_ptr<lirune::test::RawHttpServer> catalogue = songUrlCatalogue(&slowSeven);
    std::unique_ptr<TestClient> c;
    SongRequester* requester = nullptr;
    QTreeWidget* songs = nullptr;
    QTreeWidget* history = nullptr;
    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(12, 0, 0));

    void SetUp() override
    {
        c = std::make_unique<TestClient>(pzFor(server.port()), ChannelOptions{}, QString(),
                                         QString::fromStdString(catalogue->base()));
        ASSERT_TRUE(c->app->StartClient());
        ASSERT_TRUE(waitFor([&] { return !server.received(cmd::kUserJoin).empty(); }));
        // Start-up work (the update check, the first playlist page) settles
        // first, so what is pending later is the test's own doing.
        ASSERT_TRUE(waitFor([&] { return c->app->web()->pending() == 0; }));
        requester = c->app->findChild<SongRequester*>();
        requester->setClock([this] { return now; });
        songs = c->find<QTreeWidget>(QStringLiteral("音乐列表框"));
        history = c->window()->historyPage()->history;
        AppendSongRows(songs, {{"晴天娃娃", "林小雨", "雨季", "7"},
                               {"夜空中最亮的星星", "林小雨 陈大山", "雨季", "8"},
                               {"失效的歌", "某人", "某专辑", "404"}});
    }

    // A double-click on row `row`; waits until the attempt has ended (the
    // address lookup, when there is one, starts within the double-click).
    void request(int row)
    {
        selectRow(songs, row);
        status()->setText(QString());
        emit songs->itemDoubleClicked(songs->topLevelItem(row), 0);
        ASSERT_TRUE(waitFor([&] { return c->app->web()->pending() == 0; }));
    }
    QLabel* status() const { return c->find<QLabel>(QStringLiteral("透明标签1")); }
    std::size_t sent() { return server.received(cmd::kRequestSong).size(); }
};

} // namespace

TEST_F(RequestFlowTest, TheMessageCarriesSixFieldsAndATrailingSeparator)
{
    request(1);
    ASSERT_TRUE(waitFor([&] { return sent() == 1; }));
    const auto r = server.received(cmd::kRequestSong)[0];
    ASSERT_GE(r.fields.size(), 6u);
    EXPECT_EQ(r.fields[0], QStringLiteral("小明"));
    EXPECT_EQ(r.fields[1], QStringLiteral("夜空中最亮的星星"));
    EXPECT_EQ(r.fields[2], QStringLiteral("林小雨 陈大山"));
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(r.fields[i], QStringLiteral("8"));
    const QString separator = QString::fromStdString(gbkToUtf8(std::string(FieldSeparator)));
    EXPECT_EQ(r.text, QStringLiteral("小明") + separator + QStringLiteral("夜空中最亮的星星") + separator +
                          QStringLiteral("林小雨 陈大山") + separator + "8" + separator + "8" + separator + "8" +
                          separator);
    EXPECT_EQ(status()->text(), QStringLiteral("点播歌曲《夜空中最亮的星星》成功！"));
    EXPECT_TRUE(c->prompts->shown.empty());
    ASSERT_EQ(history->topLevelItemCount(), 1);
    EXPECT_EQ(history->topLevelItem(0)->text(1), QStringLiteral("林小雨 陈大山"));
}

TEST_F(RequestFlowTest, TheIntervalRefusesTooSoonAndEveryAttemptEntersTheHistory)
{
    c->app->context().state->setRequestInterval(10);
    request(0); // first: free
    ASSERT_TRUE(waitFor([&] { return sent() == 1; }));

    now = now.addSecs(3);
    request(1); // too soon: said on the page's status line, not in a box
    EXPECT_TRUE(c->prompts->shown.empty());
    EXPECT_EQ(status()->text(), QStringLiteral("点歌时间间隔过快！请10秒后再点！"));
    EXPECT_TRUE(status()->property("hint").toBool());
    EXPECT_EQ(history->topLevelItemCount(), 2) << "a refused attempt is still in the history";
    EXPECT_EQ(history->topLevelItem(0)->text(0), QStringLiteral("夜空中最亮的星星")) << "newest at the top";

    now = now.addSecs(7); // 10 s after the first
    request(1);
    ASSERT_TRUE(waitFor([&] { return sent() == 2; }));
    EXPECT_EQ(history->topLevelItemCount(), 2) << "same name and artists: one row";
    EXPECT_EQ(sent(), 2u);
}

TEST_F(RequestFlowTest, ASongWithoutStreamAddressSendsNothingButEntersTheHistory)
{
    request(2);
    ASSERT_EQ(c->prompts->shown.size(), 1u);
    EXPECT_EQ(c->prompts->shown[0].text, QStringLiteral("当前歌曲失效！无法点播！"));
    EXPECT_EQ(sent(), 0u);
    ASSERT_EQ(history->topLevelItemCount(), 1);
    EXPECT_EQ(history->topLevelItem(0)->text(0), QStringLiteral("失效的歌"));
    EXPECT_EQ(history->topLevelItem(0)->text(2), QStringLiteral("某专辑"));
}

TEST_F(RequestFlowTest, ASendWithoutConnectionSaysItFailed)
{
    server.channel().Stop();
    ASSERT_TRUE(waitFor([&] { return c->find<QWidget>(QStringLiteral("连接服务端"))->isEnabled(); }))
        << "the loss is noticed";
    request(0);
    EXPECT_EQ(status()->text(), QStringLiteral("点播失败！"));
    EXPECT_EQ(history->topLevelItemCount(), 1);
}

TEST_F(RequestFlowTest, ADoubleClickWithNoSelectionDoesNothing)
{
    songs->clearSelection();
    requester->RequestSong(songs, status());
    EXPECT_EQ(c->app->web()->pending(), 0);
    EXPECT_EQ(history->topLevelItemCount(), 0);
}

// Two quick requests reach the server, and the history, in the order of the
// clicks, even when the first song's address takes longer to look up.
TEST_F(RequestFlowTest, RequestsLeaveInTheOrderOfTheClicks)
{
    slowSeven.overtaken = [this] { return sent() > 0; };
    slowSeven.on = true;
    auto doubleClick = [&](int row) {
        selectRow(songs, row);
        emit songs->itemDoubleClicked(songs->topLevelItem(row), 0);
    };
    doubleClick(0);
    doubleClick(1);
    // A third one too soon: refused at once, and last in the history too.
    c->app->context().state->setRequestInterval(10);
    doubleClick(2);
    EXPECT_EQ(status()->text(), QStringLiteral("点歌时间间隔过快！请10秒后再点！"));
    ASSERT_TRUE(waitFor([&] { return sent() == 2 && history->topLevelItemCount() == 3; }));
    const auto r = server.received(cmd::kRequestSong);
    EXPECT_EQ(r[0].fields[1], QStringLiteral("晴天娃娃"));
    EXPECT_EQ(r[1].fields[1], QStringLiteral("夜空中最亮的星星"));
    EXPECT_EQ(columnOf(history),
              (QStringList{QStringLiteral("失效的歌"), QStringLiteral("夜空中最亮的星星"), QStringLiteral("晴天娃娃")}))
        << "newest at the top";
}
