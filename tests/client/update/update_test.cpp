// The client's update check against a local stand-in for the update host:
// the announcement, the administrator's greeting, the messages, and the
// update window with its download.
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <condition_variable>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <thread>

#include "avatar_controller.h"
#include "chat_view.h"
#include "client_fixture.h"
#include "free_port.h"
#include "personal_page.h"
#include "update_controller.h"
#include "update_window.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::waitFor;

namespace {

// The update host: serves khdgx.txt (GBK) and a 2,000,000-byte download
// whose second half waits for the test.
class UpdateHost {
public:
    // An even size, so the download splits into two halves of 1,000,000 bytes. The Downloading
    // fixture waits for received to reach kSize / 2.
    static constexpr size_t kSize = 2'000'000;

    UpdateHost()
    {
        // Answers with whatever status and GBK body publish last stored. The mutex keeps a publish
        // on the test thread from racing a request on the server thread.
        m_server.Get("/gengxin/khdgx.txt", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            res.status = m_status;
            res.set_content(m_file, "text/plain");
        });
        m_server.Get("/new", [this](const httplib::Request&, httplib::Response& res) {
            // httplib calls the provider with the offset written so far. At offset 0 it writes the
            // first half at once. The next call, at 1,000,000, blocks until release sets
            // m_secondHalf: with 1 it writes the second half for 2,000,000 bytes in total, and
            // with -1 it returns false so the response ends short.
            res.set_content_provider(kSize, "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         const std::string half(kSize / 2, 'x');
                                         if (offset > 0) {
                                             std::unique_lock lock(m_mutex);
                                             m_cv.wait(lock, [this] { return m_secondHalf != 0; });
                                             if (m_secondHalf < 0)
                                                 return false; // cut short
                                         }
                                         return sink.write(half.data(), half.size());
                                     });
        });
        // Binding first makes the port known before the listening thread starts. waitFor then
        // holds the constructor until the server runs, so a request made right after construction
        // is not refused.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        waitFor([this] { return m_server.is_running(); });
    }
    ~UpdateHost()
    {
        // Wakes any provider still blocked in m_cv.wait, so no handler is left waiting while the
        // server stops and its thread is joined.
        release(-1);
        m_server.stop();
        m_thread.join();
    }
    void publish(int status, const QString& file)
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        // Stored already GBK-encoded, so the handler serves the bytes unchanged.
        m_file = utf8ToGbk(file.toStdString());
    }
    // 1: send the second half; -1: cut the connection instead.
    void release(int how)
    {
        std::lock_guard lock(m_mutex);
        // Only the first call counts. After release(1), the destructor's release(-1) cannot turn a
        // finished transfer into a cut one. notify_all is sent either way.
        if (!m_secondHalf)
            m_secondHalf = how;
        m_cv.notify_all();
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_status = 200;
    std::string m_file;
    int m_secondHalf = 0;
};

// Puts the entries between the start and end marker lines, joined with CRLF. The "no block" case
// leaves this wrapper off to test a file without the markers.
QString file(const QString& entries)
{
    return QStringLiteral("////开始\r\n") + entries + QStringLiteral("\r\n////结束");
}

struct UpdateClient : TestClient {
    explicit UpdateClient(const QString& updateBase, const QByteArray& pzIni = {}) : TestClient(pzIni)
    {
        // Set before StartClient so the start-up check goes to this host. An empty base means no
        // check at all, as HostDownIsOnlyALogLine shows.
        app->context().options.updateBase = updateBase;
    }
    UpdateController* controller() const { return app->findChild<UpdateController*>(); }
    // Starts, shows the window and waits until the check has been handled.
    bool start()
    {
        int checks = 0;
        // Connected before StartClient so a check that completes quickly is still counted.
        QObject::connect(controller(), &UpdateController::checked, [&checks] { ++checks; });
        if (!app->StartClient())
            return false;
        // The window is shown because the update window only appears once the main window is
        // visible.
        window()->show();
        return waitFor([&] { return checks > 0; });
    }
    QStringList messages() const
    {
        QStringList out;
        // Gathers the text of every prompt the fixture recorded, in the order shown.
        for (const auto& shown : prompts->shown)
            out << shown.text;
        return out;
    }
    QString announcement() const { return window()->personalPage()->announcement->text(); }
    // True when any chat row has exactly this nickname and this text. It detects the
    // administrator's greeting.
    bool greeted(const QString& name, const QString& greeting) const
    {
        for (int i = 0; i < app->chat()->ItemCount(); ++i)
            if (app->chat()->GetItemNickname(i) == name && app->chat()->GetItemText(i) == greeting)
                return true;
        return false;
    }
};

} // namespace

TEST(ClientUpdate, TheCheckAtStartUp)
{
    UpdateHost host;
    // Administrator entries appended to the first five cases.
    const QString admin = QStringLiteral("管理员=小林</P>管理员公告=欢迎来到点歌室</P>");
    // message is the single prompt expected (empty means none). announcement is the personal
    // page's text. greeting says whether 小林's greeting reaches the chat, and window whether the
    // update window opens.
    struct Case {
        const char* name;
        int status;
        QString file;
        QString message;
        QString announcement;
        bool greeting;
        bool window;
    } cases[] = {
        {"newer",
         200,
         file(QStringLiteral("最新版本=4.6</P>程序公告=今晚八点停服</P>") + admin),
         {},
         QStringLiteral("今晚八点停服"),
         true,
         true},
        {"equal",
         200,
         file(QStringLiteral("最新版本=4.5</P>程序公告=欢迎</P>") + admin),
         {},
         QStringLiteral("欢迎"),
         true,
         false},
        {"older",
         200,
         file(QStringLiteral("最新版本=4.4</P>程序公告=旧的</P>") + admin),
         QStringLiteral("当前版本已是最新"),
         {},
         false,
         false},
        {"4.10 is older than 4.5",
         200,
         file(QStringLiteral("最新版本=4.10</P>") + admin),
         QStringLiteral("当前版本已是最新"),
         {},
         false,
         false},
        {"missing key",
         200,
         file(QStringLiteral("程序公告=没有版本</P>") + admin),
         QStringLiteral("更新失效请联系作者"),
         {},
         true,
         false},
        {"no block", 200, QStringLiteral("最新版本=4.6</P>"), QStringLiteral("更新失效请联系作者"), {}, false, false},
        {"no file", 404, {}, {}, {}, false, false},
    };
    // The cases fix the running version at 4.5. 4.6 opens the window, and 4.5 shows the
    // announcement and greeting without one. 4.4 and 4.10 both count as older and give only the
    // up-to-date prompt, so 4.10 is compared as a number below 4.5. A missing version key still
    // greets but reports the update as broken. A 404 shows nothing at all.
    for (const Case& k : cases) {
        host.publish(k.status, k.file);
        // A fresh client for each case, so each check starts from a new window, chat and prompt
        // record.
        UpdateClient c(host.base());
        ASSERT_TRUE(c.start()) << k.name;
        EXPECT_EQ(c.messages(), k.message.isEmpty() ? QStringList() : QStringList{k.message}) << k.name;
        EXPECT_EQ(c.announcement(), k.announcement) << k.name;
        EXPECT_EQ(c.greeted(QStringLiteral("小林"), QStringLiteral("欢迎来到点歌室")), k.greeting) << k.name;
        // Awaited because the window is created after the checked signal, once the shown main
        // window allows it.
        if (k.window)
            EXPECT_TRUE(waitFor([&] { return c.controller()->updateWindow() != nullptr; })) << k.name;
        else
            EXPECT_EQ(c.controller()->updateWindow(), nullptr) << k.name;
    }
}

// The avatar window is made when first opened, usually long after the
// check: it must still follow "推荐网站是否显示=".
TEST(ClientUpdate, TheRecommendedSiteLinkFollowsTheFileInAnAvatarWindowOpenedLater)
{
    UpdateHost host;
    const struct {
        const char* name;
        QString entry;
        bool shown;
    } cases[] = {
        {"真", QStringLiteral("推荐网站是否显示=真</P>"), true},
        {"假", QStringLiteral("推荐网站是否显示=假</P>"), false},
        {"missing", QString(), false},
    };
    for (const auto& k : cases) {
        // Version 4.5 matches the client, so no update window opens in these cases.
        host.publish(200, file(QStringLiteral("最新版本=4.5</P>") + k.entry));
        UpdateClient c(host.base());
        ASSERT_TRUE(c.start()) << k.name;
        auto* avatar = c.app->findChild<AvatarController*>();
        // The avatar window must not exist yet. The link's visibility therefore comes from what
        // the check kept, not from a window that was open during the check.
        ASSERT_EQ(avatar->window(), nullptr) << k.name;
        avatar->open();
        ASSERT_NE(avatar->window(), nullptr) << k.name;
        // Only 真 shows the link. 假 and an absent entry both hide it.
        EXPECT_EQ(avatar->window()->siteLink->isVisible(), k.shown) << k.name;
    }
}

TEST(ClientUpdate, HostDownIsOnlyALogLine)
{
    QString base;
    {
        // The host is destroyed at the end of this block, so base names a loopback port nobody
        // listens on.
        UpdateHost gone;
        base = gone.base();
    }
    UpdateClient c(base);
    ASSERT_TRUE(c.start());
    // A refused connection shows no prompt and opens no window.
    EXPECT_TRUE(c.messages().isEmpty());
    EXPECT_EQ(c.controller()->updateWindow(), nullptr);

    // StartClient is called directly here rather than through start, which would wait for a
    // checked signal.
    UpdateClient none{QString()}; // no host configured: no check at all
    EXPECT_TRUE(none.app->StartClient());
    EXPECT_TRUE(none.messages().isEmpty());
}

TEST(ClientUpdate, TheWindowWaitsForTheMainWindowAndShowsTheNewVersion)
{
    UpdateHost host;
    // Lines of 更新说明 are separated by '|'. 标签1 then shows each one as its own CRLF-ended line.
    host.publish(200, file(QStringLiteral("最新版本=4.6</P>更新说明=修复歌词|新增公告</P>")));
    UpdateClient c(host.base());
    int checks = 0;
    QObject::connect(c.controller(), &UpdateController::checked, [&checks] { ++checks; });
    ASSERT_TRUE(c.app->StartClient());
    ASSERT_TRUE(waitFor([&] { return checks > 0; }));
    // The check has finished, yet no window exists: it is held back until the main window is
    // shown.
    EXPECT_EQ(c.controller()->updateWindow(), nullptr) << "not before the main window is shown";
    c.window()->show();
    ASSERT_TRUE(waitFor([&] { return c.controller()->updateWindow() != nullptr; }));
    desktop::UpdateWindow* w = c.controller()->updateWindow();
    EXPECT_TRUE(w->isModal());
    EXPECT_EQ(w->size(), QSize(340, 438));
    auto label = [w](const char* name) { return w->findChild<QLabel*>(QString::fromUtf8(name))->text(); };
    EXPECT_EQ(label("透明标签1"), QStringLiteral("发现新版本........"));
    // The new version's "V" and "4.6" sit in 透明标签4 and 透明标签5, and the running 4.5 sits in 透明标签2.
    EXPECT_EQ(label("透明标签4"), QStringLiteral("V"));
    EXPECT_EQ(label("透明标签5"), QStringLiteral("4.6"));
    EXPECT_EQ(label("透明标签2"), QStringLiteral("4.5"));
    EXPECT_EQ(label("标签1"), QStringLiteral("修复歌词\r\n新增公告\r\n"));
    // The progress bar and the status label stay hidden until a download starts.
    EXPECT_FALSE(w->findChild<QProgressBar*>(QStringLiteral("进度条"))->isVisible());
    EXPECT_FALSE(w->findChild<QLabel*>(QStringLiteral("透明标签7"))->isVisible());
    // The timer runs before any download: nothing known yet.
    w->tick();
    EXPECT_EQ(w->title(), QStringLiteral("准备下载最新版本"));

    // Quitting leaves as a close button does: pz.ini is written.
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("图形按钮2")), Qt::LeftButton);
    // endNowCalls counts how often the fixture's end of the program was reached. One call plus a
    // written pz.ini is the close-button exit.
    EXPECT_EQ(c.endNowCalls, 1);
    EXPECT_TRUE(QFile::exists(c.pzPath()));
}

// A client whose update window has started the download (from an address
// with spaces around it) and received the first half.
struct Downloading : ::testing::Test {
    UpdateHost host;
    std::unique_ptr<UpdateClient> client;
    QTemporaryDir folder;
    desktop::UpdateWindow* window = nullptr;

    void SetUp() override
    {
        // The address has a space on each side, so the client must trim it before requesting
        // host.base()/new.
        host.publish(200, file(QStringLiteral("最新版本=4.6</P>更新地址= %1/new </P>").arg(host.base())));
        client = std::make_unique<UpdateClient>(host.base());
        ASSERT_TRUE(client->start());
        ASSERT_TRUE(waitFor([&] { return client->controller()->updateWindow() != nullptr; }));
        window = client->controller()->updateWindow();
        // Downloads go to a temporary folder that is removed with the fixture.
        window->setDownloadFolder(folder.path());
        // 图形按钮1 starts the download. SetUp then waits for the first half, after which the host
        // holds the transfer until a test calls release.
        QTest::mouseClick(button("图形按钮1"), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return window->progress().received >= int64_t(UpdateHost::kSize / 2); }));
    }
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(QString::fromUtf8(name)); }
};

TEST_F(Downloading, ProgressThenCompletion)
{
    // During the download both buttons are hidden, and the bar and status text are shown.
    EXPECT_FALSE(button("图形按钮1")->isVisible());
    EXPECT_FALSE(button("图形按钮2")->isVisible());
    EXPECT_TRUE(window->findChild<QProgressBar*>(QStringLiteral("进度条"))->isVisible());
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("透明标签7"))->text(),
              QStringLiteral("新版本正在努力的更新中，请稍等"));
    // tick refreshes the title and bar from progress: 1,000,000 of 2,000,000 bytes gives 50%.
    window->tick();
    EXPECT_EQ(window->title(), QStringLiteral("已完成：50%"));
    EXPECT_EQ(window->progressValue(), 50);

    // release(1) lets the second half through. The file is named lirune-clientV4.6 and must hold
    // all kSize bytes.
    host.release(1);
    ASSERT_TRUE(waitFor([&] { return client->messages().contains(QStringLiteral("更新完成")); }));
    EXPECT_EQ(QFileInfo(QDir(folder.path()).filePath(QStringLiteral("lirune-clientV4.6"))).size(),
              qint64(UpdateHost::kSize));
    // Then the program ends as a close button ends it.
    EXPECT_EQ(client->endNowCalls, 1);
    EXPECT_TRUE(QFile::exists(client->pzPath()));
}

TEST_F(Downloading, CutShortFailsAndLeavesNoFile)
{
    // The connection is cut after the first half. No file may remain, hidden ones included, and
    // the program keeps running.
    host.release(-1);
    ASSERT_TRUE(waitFor([&] { return client->messages().contains(QStringLiteral("更新失败！")); }));
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(client->endNowCalls, 0);
    // The user can try again or leave.
    EXPECT_TRUE(button("图形按钮1")->isVisible());
    EXPECT_TRUE(button("图形按钮2")->isVisible());
}

// The real catalogue program publishes the room's announcement from its
// announce folder; the client shows it and offers the newer version.
TEST(ClientUpdate, TheCatalogueAnnouncementReachesTheClient)
{
    // An empty music folder, the announce folder holding khdgx.txt, and a folder for the
    // catalogue's database.
    QTemporaryDir music, announce, db;
    // The file is written GBK-encoded, as UpdateHost also serves it.
    ASSERT_TRUE(writeBytes(QDir(announce.path()).filePath(QStringLiteral("khdgx.txt")),
                           gbk(file(QStringLiteral("最新版本=4.6</P>程序公告=本周六晚八点停服维护</P>"
                                                   "管理员=小林</P>管理员公告=欢迎来到点歌室</P>")))));
    const quint16 port = lirune::test::freePort();
    QProcess catalogue;
    // Merged channels let one readAll gather both outputs while waiting for the start-up line.
    catalogue.setProcessChannelMode(QProcess::MergedChannels);
    catalogue.start(QDir(qEnvironmentVariable("LIRUNE_BIN_DIR")).filePath(QStringLiteral("lirune-catalog")),
                    {QStringLiteral("--music-dir"), music.path(), QStringLiteral("--announce-dir"), announce.path(),
                     QStringLiteral("--port"), QString::number(port), QStringLiteral("--bind"),
                     QStringLiteral("127.0.0.1"), QStringLiteral("--db"), db.filePath(QStringLiteral("index.db"))});
    QByteArray out;
    // The catalogue is taken as ready once its output contains 曲库共. out keeps everything read so
    // far for the failure message.
    ASSERT_TRUE(waitFor([&] {
        out += catalogue.readAll();
        return out.contains("曲库共");
    })) << out.toStdString();

    // The catalogue's own port is the update base, so the catalogue must answer the same request
    // path the client sends to UpdateHost.
    UpdateClient c(QStringLiteral("http://127.0.0.1:%1").arg(port));
    ASSERT_TRUE(c.start());
    EXPECT_EQ(c.announcement(), QStringLiteral("本周六晚八点停服维护"));
    EXPECT_TRUE(c.greeted(QStringLiteral("小林"), QStringLiteral("欢迎来到点歌室")));
    EXPECT_TRUE(waitFor([&] { return c.controller()->updateWindow() != nullptr; }));
    // Terminate, then a bounded wait, so the catalogue does not outlive the test.
    catalogue.terminate();
    catalogue.waitForFinished(5000);
}
