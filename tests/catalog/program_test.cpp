// The lirune-catalog program, started as its own process over a copy of the
// demo library, and queried with lirune-cli.
#include <algorithm>
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalog_process.h"
#include "catalog_support.h"
#include "wait.h"

namespace fs = std::filesystem;
using lirune::test::TempDir;
using lirune::test::CatalogProcess;
using lirune::test::waitFor;

namespace {

// Result of one child command: status holds its exit code and stays -1 when the command could not
// be started or did not exit normally, for example when a signal killed it.
struct Ran {
    int status = -1;
    std::string out;
};

// Wraps s in single quotes for the shell and turns each embedded quote into '\'' (close, escaped
// quote, reopen); for example it's becomes 'it'\''s', so every argument reaches the program as one
// literal word.
std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Joins the quoted arguments into one shell command and runs it with popen; stderr goes to
// /dev/null, so only stdout is captured, and it is read to the end before pclose waits for the
// child.
Ran run(const std::vector<std::string>& argv)
{
    std::string cmd;
    for (const auto& a : argv)
        cmd += quoted(a) + ' ';
    Ran r;
    FILE* p = popen((cmd + "2>/dev/null").c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        r.out.append(buf, n);
    int st = pclose(p);
    // pclose returns a wait status, so the exit code is unpacked with WEXITSTATUS only when
    // WIFEXITED holds.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Splits tool output into lines and each line into tab-separated cells; "a\tb\nc\n" gives
// {{"a","b"},{"c"}}, because the loop stops once start reaches the end and a trailing newline adds
// no empty row; empty text gives no rows.
std::vector<std::vector<std::string>> rows(const std::string& text)
{
    std::vector<std::vector<std::string>> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        std::vector<std::string> cells;
        size_t c = 0;
        // Each tab closes the cell before it; the text after the last tab, or the whole line when
        // there is no tab, is pushed as the final cell after the loop.
        for (size_t tab; (tab = line.find('\t', c)) != std::string::npos; c = tab + 1)
            cells.push_back(line.substr(c, tab - c));
        cells.push_back(line.substr(c));
        out.push_back(cells);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

class ProgramTest : public ::testing::Test {
protected:
    // Copies the demo library into this test's own temporary folder so the rescan test can add
    // files without touching the shared library; ASSERT_FALSE ends the test before any copy when
    // the library could not be made.
    void SetUp() override
    {
        fs::path demo = lirune::test::demoLibrary();
        ASSERT_FALSE(demo.empty());
        music = dir.path() / "music";
        fs::copy(demo, music, fs::copy_options::recursive);
        catalogBin = (lirune::test::binDir() / "lirune-catalog").string();
        cliBin = (lirune::test::binDir() / "lirune-cli").string();
    }

    // Puts the tool path and --api with the address from startCatalog in front of the arguments,
    // so startCatalog must run first; args is taken by value, so the insert leaves the caller's
    // list alone.
    Ran cli(std::vector<std::string> args)
    {
        args.insert(args.begin(), {cliBin, "--api", api});
        return run(args);
    }

    // Starts the catalogue over the demo library and waits for its first scan
    // and its address (in `api`).
    void startCatalog(CatalogProcess& catalog)
    {
        // Port 0 lets the process pick a free port, which is then read from its log; the index
        // database lives in the fresh temporary folder, so the first scan finds every file as new,
        // hence "新增 13".
        ASSERT_TRUE(catalog.start({"--music-dir", music.string(), "--port", "0", "--bind", "127.0.0.1", "--db",
                                   (dir.path() / "index.sqlite").string()}));
        EXPECT_NE(catalog.waitForLine("扫描完成").find("新增 13"), std::string::npos);
        std::string address = catalog.waitForLine("曲库服务地址：http://127.0.0.1:");
        ASSERT_FALSE(address.empty());
        api = address.substr(address.find("http://"));
        api.pop_back(); // the trailing "/"
    }

    TempDir dir;
    fs::path music;
    std::string catalogBin;
    std::string cliBin;
    std::string api;
};

TEST_F(ProgramTest, ServesTheFolderToTheCommandLineToolAndRescansOnHangup)
{
    CatalogProcess catalog;
    // An ASSERT inside startCatalog only returns from that helper, so ASSERT_NO_FATAL_FAILURE is
    // what stops this test when startup fails.
    ASSERT_NO_FATAL_FAILURE(startCatalog(catalog));

    // The tool prints one tab-separated row per song: title, artist, album and then the id, which
    // the url and cover queries below reuse.
    auto search = cli({"search", "晴天"});
    ASSERT_EQ(search.status, 0);
    auto found = rows(search.out);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].size(), 4u);
    EXPECT_EQ(found[0][0], "晴天娃娃");
    EXPECT_EQ(found[0][1], "林小雨");
    EXPECT_EQ(found[0][2], "雨季");
    const std::string id = found[0][3];

    auto url = cli({"url", id});
    EXPECT_EQ(url.status, 0);
    EXPECT_EQ(url.out, api + "/audio/" + id + ".mp3\n");
    fs::path cover = dir.path() / "cover.jpg";
    EXPECT_EQ(cli({"cover", id, "--out", cover.string()}).status, 0);
    EXPECT_TRUE(lirune::test::isPicture(lirune::test::readAll(cover)));

    auto lists = cli({"playlists", "粤语"});
    ASSERT_EQ(lists.status, 0);
    auto cards = rows(lists.out);
    ASSERT_FALSE(cards.empty());
    // Playlist rows carry the name in the second cell and, in the third, the id that the playlist
    // command takes.
    EXPECT_EQ(cards[0][1], "粤语精选");
    auto detail = cli({"playlist", cards[0][2]});
    ASSERT_EQ(detail.status, 0);
    EXPECT_NE(detail.out.find("song\t红豆冰\t 陈大山\t粤语老歌\t"), std::string::npos) << detail.out;
    EXPECT_EQ(cli({"default-keyword"}).status, 0);
    // A search with no hits exits with status 1 rather than 0.
    EXPECT_EQ(cli({"search", "没有这首歌"}).status, 1);

    // A new file appears after SIGHUP without a restart.
    fs::copy_file(music / "陈大山/红豆冰.mp3", music / "陈大山/红豆冰 (现场).mp3");
    catalog.signal(SIGHUP);
    EXPECT_NE(catalog.waitForLine("扫描完成").find("新增 1"), std::string::npos);
    // The copy carries the same tags as the original, so the title now matches two rows.
    EXPECT_EQ(rows(cli({"search", "红豆冰"}).out).size(), 2u);

    // SIGTERM must end the process with exit code 0.
    EXPECT_EQ(catalog.stop(SIGTERM), 0);
}

TEST_F(ProgramTest, FindsTheDemoSongsByPinyinAndInEitherScript)
{
    CatalogProcess catalog;
    ASSERT_NO_FATAL_FAILURE(startCatalog(catalog));
    // Songs tied on rank come in scan order, which is not fixed; such cases
    // only ask that the song is found.
    struct Case {
        const char* keywords;
        const char* title;
        // Set to false for keywords that match several songs equally; the check then looks through
        // every row instead of only the first.
        bool first = true;
    };
    const std::vector<Case> cases = {
        {"qtww", "晴天娃娃"},
        {"qingtian", "晴天娃娃"},
        {"QingTianWaWa", "晴天娃娃"},
        {"ykzzldxx", "夜空中最亮的星星"},
        {"yekongzhong", "夜空中最亮的星星"},
        {"hongdoubing", "红豆冰"},
        {"hdb", "红豆冰"},
        {"tongnian", "童年"},
        {"tn", "童年"},
        {"ygxyq", "月光小夜曲"},
        {"yequji", "月光小夜曲"},                  // its album
        {"夜麯集", "月光小夜曲"},                  // in traditional characters
        {"lxy", "晴天娃娃", false},                // the artist
        {"chendashan", "夜空中最亮的星星", false}, // the second of two artists
    };
    for (const auto& c : cases) {
        auto search = cli({"search", c.keywords});
        EXPECT_EQ(search.status, 0) << c.keywords;
        auto found = rows(search.out);
        ASSERT_FALSE(found.empty()) << c.keywords;
        if (c.first) {
            EXPECT_EQ(found[0][0], c.title) << c.keywords;
        } else {
            EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const auto& row) { return row[0] == c.title; }))
                << c.keywords;
        }
    }
    // "qtwwlxy" joins the initials of a title with those of its artist, and exit status 1 means
    // that no song matches the joined form.
    EXPECT_EQ(cli({"search", "qtwwlxy"}).status, 1); // never across fields
    EXPECT_EQ(catalog.stop(SIGTERM), 0);
}

TEST_F(ProgramTest, HelpAndBadArguments)
{
    // No catalogue is started here, so the binary is run directly rather than through cli.
    auto help = run({catalogBin, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--music-dir"), std::string::npos);
    EXPECT_NE(help.out.find("--emoticon-dir"), std::string::npos);
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {},
             {"--music-dir"},
             {"--music-dir", "x", "--port", "70000"},
             {"--music-dir", "x", "--port", "abc"},
             {"--music-dir", "x", "--bogus"},
         }) {
        std::vector<std::string> argv = {catalogBin};
        argv.insert(argv.end(), bad.begin(), bad.end());
        // Usage errors exit with status 2: no arguments, an option without its value, a port above
        // 65535 or not a number, and an unknown option.
        EXPECT_EQ(run(argv).status, 2) << argv.size();
    }
    // A music folder that does not exist is a runtime failure with status 1, which keeps it apart
    // from the usage errors.
    EXPECT_EQ(
        run({catalogBin, "--music-dir", (dir.path() / "missing").string(), "--db", (dir.path() / "x.sqlite").string()})
            .status,
        1);
}

} // namespace
