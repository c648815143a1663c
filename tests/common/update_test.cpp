// The update check against a local HTTP stand-in for the update host, and the
// download of a new version: progress, verification, and what is left on disk.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "gbk.h"
#include "update_check.h"
#include "update_download.h"
#include "wait.h"

using namespace lirune;
using namespace lirune::update;
using Outcome = UpdateCheckResult::Outcome;

namespace {

// An HTTP server on 127.0.0.1 with routes set per test.
class StandIn {
public:
    // The server binds to a free loopback port and serves on its own thread. base() can be used as
    // soon as the constructor returns.
    StandIn()
    {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() only ends a loop that has started.
        test::waitFor([this] { return m_server.is_running(); });
    }
    // The destructor stops the loop and joins the thread, so the port is released when the object
    // goes away.
    ~StandIn()
    {
        m_server.stop();
        m_thread.join();
    }
    httplib::Server& server() { return m_server; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

// A description file as the room's operator writes it, in GBK.
std::string descriptionFile(const std::string& entries)
{
    // The entries are placed between the block markers with CRLF line ends. A version written
    // after the end marker shows that keys outside the block are ignored: 9.9 never appears in any
    // result. The whole file is sent as GBK.
    return utf8ToGbk("说明文字\r\n////开始\r\n" + entries + "\r\n////结束\r\n最新版本=9.9</P>");
}

// A folder of its own, removed at the end.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        // The process id plus a per-process counter gives each TempDir its own folder, even when
        // several exist in one test.
        path = std::filesystem::temp_directory_path() /
               ("lirune-update-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    // Lists what is left in the folder, so tests can check that no temporary or partial files
    // remain.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path))
            out.push_back(e.path().filename().string());
        return out;
    }
    static int& counter()
    {
        static int n = 0;
        return n;
    }
};

} // namespace

// Versions are compared as decimal numbers, not as dotted parts. "4.10" is 4.1, so it is older
// than 4.5, and "4.50" is the same. Surrounding spaces are ignored. "abc" counts as older, and
// "4.5000000001" is treated as equal to 4.5.
TEST(UpdateVersion, ComparesAsDecimalNumbers)
{
    struct Case {
        const char* published;
        VersionOrder order;
    } cases[] = {
        {"4.6", VersionOrder::Newer},   {"4.5", VersionOrder::Same},   {"4.50", VersionOrder::Same},
        {"4.4", VersionOrder::Older},   {"4.10", VersionOrder::Older}, {"5", VersionOrder::Newer},
        {" 4.6 ", VersionOrder::Newer}, {"abc", VersionOrder::Older},  {"4.5000000001", VersionOrder::Same},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareVersions(c.published, "4.5"), c.order) << c.published;
}

TEST(UpdateDescriptionFile, KeysInsideTheBlockOnly)
{
    // The version before the block and the admin name after it must not win over the values
    // inside. Each value runs up to "</P>" with its spaces kept, as the download URL shows. The
    // notes are split on '|' by NoteLines.
    const std::string text = "最新版本=1.0</P>////开始 更新说明=修复|新增</P>\r\n"
                             "推荐网站是否显示=真</P> 管理员公告=欢迎</P>管理员=小林</P>"
                             "管理员头像=http://a/b.png</P>程序公告=今晚八点</P>更新地址= http://x/y </P>"
                             "最新版本=4.6</P>////结束 管理员=外面</P>";
    const UpdateDescription d = ParseUpdateDescription(text);
    EXPECT_EQ(d.newestVersion, "4.6");
    EXPECT_EQ(d.notes, "修复|新增");
    EXPECT_EQ(d.adminName, "小林");
    EXPECT_EQ(d.adminAvatarUrl, "http://a/b.png");
    EXPECT_EQ(d.adminGreeting, "欢迎");
    EXPECT_EQ(d.announcement, "今晚八点");
    EXPECT_EQ(d.downloadUrl, " http://x/y ");
    EXPECT_TRUE(d.showRecommendedSite);
    EXPECT_EQ(NoteLines(d.notes), (std::vector<std::string>{"修复", "新增"}));

    // A key without its end mark gives nothing.
    EXPECT_EQ(ParseUpdateDescription("////开始最新版本=4.6////结束").newestVersion, "");
    // Any value other than the true word gives false.
    EXPECT_FALSE(ParseUpdateDescription("////开始推荐网站是否显示=假</P>////结束").showRecommendedSite);
}

TEST(UpdateDescriptionFile, CodePageAndUtf8Files)
{
    // DescriptionText accepts either GBK or UTF-8 and drops a UTF-8 byte order mark.
    EXPECT_EQ(DescriptionText(utf8ToGbk("程序公告=你好")), "程序公告=你好");
    EXPECT_EQ(DescriptionText("程序公告=你好"), "程序公告=你好");
    EXPECT_EQ(DescriptionText("\xEF\xBB\xBF程序公告"), "程序公告");
}

TEST(UpdateCheck, AgainstTheUpdateHost)
{
    // The handler runs on the server thread, so body and status are shared under the mutex and
    // changed only while it is held.
    StandIn host;
    std::mutex mutex;
    std::string body;
    int status = 200;
    host.server().Get("/gengxin/khdgx.txt", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mutex);
        res.status = status;
        res.set_content(body, "text/plain");
    });
    host.server().Get("/gengxin/fwdgx.txt", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(descriptionFile("最新版本=4.7</P>程序公告=服务端不读</P>"), "text/plain");
    });

    struct Case {
        const char* name;
        int status;
        std::string file;
        Outcome outcome;
        std::string version;
    } cases[] = {
        {"newer", 200, descriptionFile("最新版本=4.6</P>程序公告=公告</P>"), Outcome::Newer, "4.6"},
        {"equal", 200, descriptionFile("最新版本=4.5</P>"), Outcome::Same, "4.5"},
        {"older", 200, descriptionFile("最新版本=4.4</P>"), Outcome::Older, "4.4"},
        {"4.10 vs 4.5", 200, descriptionFile("最新版本=4.10</P>"), Outcome::Older, "4.10"},
        {"missing key", 200, descriptionFile("程序公告=只有公告</P>"), Outcome::NoVersion, ""},
        {"no block", 200, utf8ToGbk("最新版本=4.6</P>"), Outcome::NoVersion, ""},
        {"no file", 404, "", Outcome::NoFile, ""},
    };
    // Every case, failures included, must produce a non-empty log line.
    for (const Case& c : cases) {
        {
            std::lock_guard lock(mutex);
            body = c.file;
            status = c.status;
        }
        const UpdateCheckResult r = CheckForUpdate(host.base(), Program::Client, "4.5");
        EXPECT_EQ(r.outcome, c.outcome) << c.name << ": " << r.logLine;
        EXPECT_EQ(r.description.newestVersion, c.version) << c.name;
        EXPECT_FALSE(r.logLine.empty()) << c.name;
    }

    // The announcement comes through the code page.
    {
        std::lock_guard lock(mutex);
        body = descriptionFile("最新版本=4.6</P>程序公告=今晚八点开始</P>管理员=小林</P>");
        status = 200;
    }
    // A trailing slash on the base URL still reaches the same file.
    const UpdateCheckResult withText = CheckForUpdate(host.base() + "/", Program::Client, "4.5");
    EXPECT_EQ(withText.description.announcement, "今晚八点开始");
    EXPECT_EQ(withText.description.adminName, "小林");

    // The server reads its own file.
    const UpdateCheckResult server = CheckForUpdate(host.base(), Program::Server, "4.5");
    EXPECT_EQ(server.outcome, Outcome::Newer);
    EXPECT_EQ(server.description.newestVersion, "4.7");
}

TEST(UpdateCheck, NoHostOrHostDownIsOnlyALogLine)
{
    // An empty host gives Unreachable without any request being made.
    EXPECT_EQ(CheckForUpdate("", Program::Client).outcome, Outcome::Unreachable);
    std::string downBase;
    {
        StandIn gone; // a port that was just free and has nobody listening now
        downBase = gone.base();
    }
    const UpdateCheckResult r = CheckForUpdate(downBase, Program::Client);
    EXPECT_EQ(r.outcome, Outcome::Unreachable);
    EXPECT_NE(r.logLine.find("无法连接"), std::string::npos) << r.logLine;
}

// The percent is written through the pointer on every call. A total of 0 gives the preparation
// title and 0. Halves round up: 2995/1,000,000 is 0.2995%, giving 0, while 5/1,000 is 0.5%, giving
// 1.
TEST(UpdateDownload, ProgressTitleRoundsToWholePercent)
{
    int p = -1;
    EXPECT_EQ(ProgressTitle(0, 0, &p), "准备下载最新版本");
    EXPECT_EQ(p, 0);
    EXPECT_EQ(ProgressTitle(1'000'000, 2'000'000, &p), "已完成：50%");
    EXPECT_EQ(p, 50);
    EXPECT_EQ(ProgressTitle(2'995, 1'000'000, &p), "已完成：0%");
    EXPECT_EQ(ProgressTitle(5, 1'000, &p), "已完成：1%");
    EXPECT_EQ(ProgressTitle(2'000'000, 2'000'000, &p), "已完成：100%");
}

TEST(UpdateDownload, FileNamesStayInTheFolder)
{
    // The name is the program prefix, "V", and the trimmed version. Any version with a path
    // separator, "..", a comma, a leading dot, or nothing at all gives an empty name, so no file
    // is named outside the folder.
    EXPECT_EQ(DownloadFileName(Program::Client, "4.6"), "lirune-clientV4.6");
    EXPECT_EQ(DownloadFileName(Program::Server, " 4.6 "), "lirune-serverV4.6");
    for (const char* bad : {"", "../4.6", "4.6/x", "..", "4,6", ".6"})
        EXPECT_EQ(DownloadFileName(Program::Client, bad), "") << bad;
}

// A 2,000,000-byte body sent in two halves: the test lets the second half go
// (or cuts the connection) once it has seen the first.
class HalfwayServer {
public:
    // The content provider is called once per half. The call at offset 0 writes 'a's at once. The
    // later call blocks on m_cv until release() picks an outcome, then either writes 'b's or
    // returns false, which ends the connection.
    static constexpr size_t kSize = 2'000'000;
    enum class Then { Finish, Cut };

    HalfwayServer()
    {
        m_host.server().Get("/new.bin", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(kSize, "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         const std::string half(kSize / 2, offset == 0 ? 'a' : 'b');
                                         if (offset == 0)
                                             return sink.write(half.data(), half.size());
                                         std::unique_lock lock(m_mutex);
                                         m_cv.wait(lock, [this] { return m_then.has_value(); });
                                         if (*m_then == Then::Cut)
                                             return false;
                                         return sink.write(half.data(), half.size());
                                     });
        });
    }
    // The destructor releases with Cut so that a provider still waiting wakes up and the server
    // can shut down.
    ~HalfwayServer() { release(Then::Cut); }
    void release(Then then)
    {
        std::lock_guard lock(m_mutex);
        // The first release wins; later calls only notify again.
        if (!m_then)
            m_then = then;
        m_cv.notify_all();
    }
    std::string url() const { return m_host.base() + "/new.bin"; }

private:
    StandIn m_host;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::optional<Then> m_then;
};

TEST(UpdateDownload, HalfwayThenWhole)
{
    HalfwayServer server;
    TempDir dir;
    DownloadProgress progress;
    DownloadResult result;
    // DownloadUpdate blocks until the body ends, so it runs on a worker while the test watches
    // progress. The spaces around the URL show that it is trimmed.
    std::thread worker([&] {
        result = DownloadUpdate("  " + server.url() + " ", dir.path.string(), Program::Client, "4.6", progress);
    });
    // Progress is read while the transfer is parked at exactly half, so the title must show 50%.
    ASSERT_TRUE(test::waitFor([&] { return progress.received >= int64_t(HalfwayServer::kSize / 2); }));
    int percent = 0;
    EXPECT_EQ(ProgressTitle(progress.received, progress.total, &percent), "已完成：50%");
    EXPECT_EQ(percent, 50);
    server.release(HalfwayServer::Then::Finish);
    worker.join();

    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(std::filesystem::path(result.path).filename(), "lirune-clientV4.6");
    EXPECT_EQ(std::filesystem::file_size(result.path), HalfwayServer::kSize);
    // Only the final file remains, with no temporary or partial file beside it.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"lirune-clientV4.6"});
    // Saved, never made runnable.
    EXPECT_EQ(std::filesystem::status(result.path).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
}

TEST(UpdateDownload, CutShortLeavesNothing)
{
    HalfwayServer server;
    TempDir dir;
    DownloadProgress progress;
    DownloadResult result;
    std::thread worker(
        [&] { result = DownloadUpdate(server.url(), dir.path.string(), Program::Server, "4.6", progress); });
    // The download stalls at half before the cut, so the failure happens mid-transfer, and the
    // folder must end up empty.
    ASSERT_TRUE(test::waitFor([&] { return progress.received >= int64_t(HalfwayServer::kSize / 2); }));
    server.release(HalfwayServer::Then::Cut);
    worker.join();
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.empty());
    EXPECT_TRUE(dir.names().empty());
}

TEST(UpdateDownload, RefusedBeforeAnyTransfer)
{
    StandIn host;
    host.server().Get("/missing.bin", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/plain");
    });
    TempDir dir;
    // The cases are a non-HTTP scheme, an empty URL, a 404 answer, and a version that would leave
    // the folder. Each one must fail with a message.
    struct Case {
        std::string url;
        std::string version;
    } cases[] = {
        {"file:///etc/passwd", "4.6"},
        {"", "4.6"},
        {host.base() + "/missing.bin", "4.6"},
        {host.base() + "/missing.bin", "../../4.6"},
    };
    for (const Case& c : cases) {
        DownloadProgress progress;
        const DownloadResult r = DownloadUpdate(c.url, dir.path.string(), Program::Client, c.version, progress);
        EXPECT_FALSE(r.ok) << c.url;
        EXPECT_FALSE(r.error.empty()) << c.url;
    }
    // None of the refused downloads may leave anything in the folder.
    EXPECT_TRUE(dir.names().empty());
}
