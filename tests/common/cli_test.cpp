// lirune-cli: each subcommand against a local catalogue, in-process, and the
// real program once.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>

#include "catalogue_fixture.h"
#include "cli_command.h"

using namespace lirune;
using lirune::test::Catalogue;

namespace {

// Exit code and the captured standard output and error of one in-process run.
struct CliRun {
    int code;
    std::string out;
    std::string err;
};

// runCli writes to the given streams, not the process's own, so each run's whole text can be
// compared.
CliRun runTool(std::vector<std::string> args)
{
    std::ostringstream out, err;
    int code = lirune::cli::runCli(args, out, err);
    return {code, out.str(), err.str()};
}

class CliTest : public ::testing::Test {
protected:
    // Each test gets a fresh server on its own port; any other path answers 404.
    Catalogue m_catalogue{
        {"/search", lirune::test::SearchAnswer},
        {"/top/playlist", lirune::test::TopAnswer},
        {"/playlist/detail", lirune::test::PlaylistAnswer},
        {"/song/url", R"({"data":[{"id":101,"url":"http://m/101.mp3","br":320000}]})"},
        {"/search/default", R"({"data":{"realkeyword":"晴天","searchType":1}})"},
    };
    std::string api() const { return m_catalogue.base(); }
};

} // namespace

TEST_F(CliTest, SearchPrintsTabSeparatedRows)
{
    // The two words after "search" are joined by a space and percent-encoded as UTF-8 into
    // keywords. The limit stays 30 while --offset passes through. Rows are name, artists joined by
    // spaces ("B C"), album and id, separated by tabs.
    CliRun r = runTool({"--api", api(), "search", "晴", "天", "--offset", "30"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "Hello, World\tA\tAlbum One\t101\nSay \"Hi\"\tB C\t专辑二\t102\n");
    EXPECT_EQ(m_catalogue.lastTarget(), "/search?keywords=%E6%99%B4%20%E5%A4%A9&limit=30&offset=30");
}

TEST_F(CliTest, SingleValueCommands)
{
    // The --api=value form is accepted after the subcommand as well as the split form before it.
    CliRun url = runTool({"url", "101", "--api=" + api()});
    EXPECT_EQ(url.code, 0);
    EXPECT_EQ(url.out, "http://m/101.mp3\n");
    CliRun keyword = runTool({"--api", api(), "default-keyword"});
    EXPECT_EQ(keyword.out, "晴天\n");
}

TEST_F(CliTest, PlaylistsAndPlaylist)
{
    CliRun cards = runTool({"--api", api(), "playlists", "华语"});
    EXPECT_EQ(cards.code, 0);
    // Cards print cover URL, name and id. A comma inside a name is kept because tab is the
    // separator. The query carries a fixed limit 8, offset 0, order hot and the encoded category.
    EXPECT_EQ(cards.out, "http://c/1.jpg\tHot, One\t501\nhttp://c/2.jpg\t热歌\t502\n");
    EXPECT_EQ(m_catalogue.lastTarget(), "/top/playlist?limit=8&offset=0&order=hot&cat=%E5%8D%8E%E8%AF%AD");

    CliRun detail = runTool({"--api", api(), "playlist", "501"});
    EXPECT_EQ(detail.code, 0);
    // The newline in the description is dropped ("Line oneLine two") while the tab survives. The
    // link is the --api base plus "/#/playlist?id=501".
    EXPECT_EQ(detail.out, "name\t我的歌单\ndescription\tLine oneLine two \"q\"\tend\nlink\t" + api() +
                              "/#/playlist?id=501\nsong\tSong A\tA\tAlbum One\t1001\nsong\tSong B\tB C\tAlbum Two\t1002\n");
}

TEST_F(CliTest, CoverIsWrittenToTheFile)
{
    // Six bytes including a zero byte, so the file must be written by length in binary mode.
    const std::string picture("\x89PNG\x00\x01", 6);
    std::string base;
    // One server plays both roles: "/pic.png" returns the picture, and any other target returns
    // song detail whose picUrl points back here. base is captured by reference and filled in after
    // construction, because the port is known only then.
    lirune::test::RawHttpServer server([&](const lirune::test::RawRequest& r) -> std::optional<std::string> {
        if (r.target() == "/pic.png")
            return lirune::test::httpResponse(200, picture);
        return lirune::test::httpResponse(
            200, R"({"songs":[{"id":101,"al":{"id":1,"name":"A","picUrl":")" + base + R"(/pic.png","tns":[]},"dt":1}]})");
    });
    base = server.base();
    // The process id in the name keeps parallel test processes off the same file.
    const auto file = std::filesystem::temp_directory_path() / ("lirune-cli-cover-" + std::to_string(::getpid()));
    CliRun r = runTool({"--api", base, "cover", "101", "--out", file.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), picture);
    std::filesystem::remove(file);
}

TEST_F(CliTest, NoResultAndUsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string errPart;
    };
    // closedPort gives a port with nothing listening, so every network command gets no answer.
    const std::string dead = "http://127.0.0.1:" + std::to_string(lirune::test::closedPort());
    // Code 1 means the command ran but found nothing. Code 2 means an argument error caught before
    // any request. Standard output must stay empty in every case.
    const Case cases[] = {
        {{"--api", dead, "search", "x"}, 1, "no songs"},
        {{"--api", dead, "playlists", "x"}, 1, "empty answer"},
        {{"--api", dead, "url", "1"}, 1, "no stream address"},
        {{"--api", dead, "cover", "1", "--out", "/nonexistent/x"}, 1, "no cover"},
        {{"cover", "1"}, 2, "--out"},
        {{"bogus"}, 2, "unknown command"},
        {{"search"}, 2, "usage"},
        {{"url", "1", "2"}, 2, "usage"},
        {{"search", "x", "--offset", "-3"}, 2, "--offset"},
        {{"search", "x", "--offset", "abc"}, 2, "--offset"},
        {{"url", "1", "--offset", "3"}, 2, "no option --offset"},
        {{"--api", "ftp://x", "url", "1"}, 2, "--api"},
        {{"url", "1", "--api"}, 2, "needs a value"},
        {{}, 2, "Usage"},
    };
    for (const Case& c : cases) {
        CliRun r = runTool(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CliTest, DoubleDashEndsOptions)
{
    // "--" ends option parsing, so "--offset" becomes the keyword and the offset stays 0.
    CliRun r = runTool({"--api", api(), "search", "--", "--offset"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(m_catalogue.lastTarget(), "/search?keywords=--offset&limit=30&offset=0");
}

TEST_F(CliTest, RealProgramRuns)
{
    // The variable must name the directory holding the built program; the test fails rather than
    // skips when it is unset.
    const char* bin = std::getenv("LIRUNE_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    const std::string command = std::string(bin) + "/lirune-cli --api " + api() + " search hello";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    // Reads until fread returns 0, gathering everything the program writes to standard output.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    int status = ::pclose(pipe);
    // pclose returns a wait status, so the exit is checked to be normal and its code 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(out.substr(0, out.find('\n')), "Hello, World\tA\tAlbum One\t101");

    // Only the exit status of help is checked; its output is discarded.
    const std::string help = std::string(bin) + "/lirune-cli --help >/dev/null";
    EXPECT_EQ(std::system(help.c_str()), 0);
}
