// The catalogue program against slow, greedy and sly clients. The attacker
// plays a LAN peer from 127.0.0.2; the program's own machine (127.0.0.1)
// searches meanwhile, as the server does, and must be answered. The limits
// are set small so that each case ends in seconds.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "catalog_process.h"
#include "catalog_support.h"
#include "http.h"
#include "musicapi.h"
#include "raw_http.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lirune;
using test::RawConnection;

namespace {

constexpr const char* kAttacker = "127.0.0.2";
constexpr int kPerAddress = 4;

// Makes a sine tone of the given length with ffmpeg, tagged with the title and the artist
// PortsTest, and returns false if the command fails. Title and path are put inside single quotes
// in a shell command, so neither may hold a quote.
bool makeMp3(const fs::path& file, const std::string& title, int seconds, const char* bitrate = "64k")
{
    fs::create_directories(file.parent_path());
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i 'sine=f=440:d=" + std::to_string(seconds) +
                            "' -b:a " + bitrate + " -metadata title='" + title + "' -metadata artist=PortsTest '" +
                            file.string() + "' </dev/null";
    return std::system(cmd.c_str()) == 0;
}

// Builds a whole HTTP/1.1 GET head; extra must be complete header lines, each ending in CRLF,
// because the blank line that closes the head is added after it.
std::string request(const std::string& path, const std::string& extra = {})
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

class CatalogPorts : public ::testing::Test {
protected:
    // Builds the music folder and starts one catalogue process for the whole suite, with 2-second
    // request, write and keep-alive limits. Files outside the music folder are reached only
    // through symlinks: linked-out.mp3 and lyrical.lrc point outside, linked-in.mp3 points inside.
    static void SetUpTestSuite()
    {
        dir = std::make_unique<test::TempDir>();
        const fs::path music = dir->path() / "music";
        const fs::path outside = dir->path() / "outside";
        ASSERT_TRUE(makeMp3(music / "plain.mp3", "PlainSong", 2));
        // Large enough that a reader who stops reading stalls the writer.
        ASSERT_TRUE(makeMp3(music / "long.mp3", "LongSong", 600, "128k"));
        ASSERT_TRUE(makeMp3(outside / "secret.mp3", "SecretSong", 2));
        ASSERT_TRUE(makeMp3(music / "lyrical.mp3", "LyricalSong", 2));
        ASSERT_TRUE(makeMp3(music / "swapped.mp3", "SwappedSong", 2));
        std::ofstream(outside / "secret.lrc") << "[00:00.00]secret words\n";
        fs::create_symlink(outside / "secret.mp3", music / "linked-out.mp3");
        fs::create_symlink(music / "plain.mp3", music / "linked-in.mp3");
        fs::create_symlink(outside / "secret.lrc", music / "lyrical.lrc");

        catalog = std::make_unique<test::CatalogProcess>();
        ASSERT_TRUE(catalog->start({"--music-dir", music.string(), "--port", "0", "--bind", "127.0.0.1", "--db",
                                    (dir->path() / "index.sqlite").string(), "--request-seconds", "2",
                                    "--write-timeout", "2", "--keep-alive", "2", "--connections-per-address",
                                    std::to_string(kPerAddress)}));
        const std::string line = catalog->waitForLine("曲库服务地址：http://127.0.0.1:", 60s);
        ASSERT_FALSE(line.empty());
        // With --port 0 the port is chosen by the process, so it is read from the printed address
        // line as everything after its last colon.
        port = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
        base = "http://127.0.0.1:" + std::to_string(port);
        // The scan is over: the file is swapped only now.
        const std::string swappedId = idOf("SwappedSong");
        ASSERT_FALSE(swappedId.empty());
        fs::remove(music / "swapped.mp3");
        fs::create_symlink(outside / "secret.mp3", music / "swapped.mp3");
    }
    static void TearDownTestSuite()
    {
        // The process is stopped before the folder it reads is deleted.
        catalog.reset();
        dir.reset();
    }

    // Searches through the client API and returns the id of the song whose name equals title
    // exactly; an empty string means no such song is indexed.
    static std::string idOf(const std::string& title)
    {
        for (const SongInfo& s : MusicApi(base).SearchSongs(title, 0))
            if (s.name == title)
                return s.id;
        return {};
    }
    // What the program's own machine sees meanwhile: its searches answered.
    static bool searchAnswered() { return !idOf("PlainSong").empty(); }

    // Issues a GET on base + path and returns the status code that HttpRequest fills in.
    static int status(const std::string& path)
    {
        HttpRequestOptions o;
        o.url = base + path;
        HttpRequest(o);
        return o.statusCode;
    }

    static inline std::unique_ptr<test::TempDir> dir;
    static inline std::unique_ptr<test::CatalogProcess> catalog;
    static inline uint16_t port = 0;
    static inline std::string base;
};

} // namespace

// Each attack runs on its own connections from the attacker's address while
// the local client searches; what the attack must come to is checked after.
TEST_F(CatalogPorts, SlowAndGreedyClientsAreCutAndOthersAreServed)
{
    struct Case {
        const char* what;
        std::function<bool()> attack; // true: the catalogue held its limit
    };
    const Case cases[] = {
        {"a request sent a byte at a time is cut at the request deadline, not kept alive by each byte",
         [] {
             RawConnection c(kAttacker, port);
             const std::string head = request("/search?keywords=PlainSong");
             bool answeredLocal = true;
             // The first 24 bytes, about 300 ms apart, take some 7.2 s, far beyond the 2-second
             // request limit. A server that restarted its deadline on each byte would still be
             // reading when the loop ends, and the case returns false.
             for (size_t i = 0; i < head.size() && i < 24; ++i) { // 24 bytes over 7.2 s
                 if (!c.send(head.substr(i, 1)))
                     return answeredLocal;
                 bool closed = false;
                 c.receive(300ms, &closed);
                 if (closed)
                     return answeredLocal;
                 // After the fourth byte, while this connection is still held open, the local
                 // search must be answered.
                 if (i == 3)
                     answeredLocal = searchAnswered();
             }
             return false;
         }},
        {"a connection that says nothing is closed at the request deadline",
         [] {
             RawConnection c(kAttacker, port);
             return c.closedByPeer(6s) && searchAnswered();
         }},
        {"one address holds only so many connections; the machine's own address is not limited",
         [] {
             std::vector<RawConnection> theirs, ours;
             // With kPerAddress at 4, each address opens 10 connections, so 6 of the peer's are
             // over the limit.
             for (int i = 0; i < kPerAddress + 6; ++i)
                 theirs.emplace_back(kAttacker, port);
             for (int i = 0; i < kPerAddress + 6; ++i)
                 ours.emplace_back("127.0.0.1", port);
             int refused = 0;
             for (auto& c : theirs) {
                 bool closed = false;
                 const std::string answer = c.receive(300ms, &closed);
                 // A connection counts as refused only if it was answered 503 and then closed.
                 refused += closed && test::statusOf(answer) == 503;
             }
             int oursRefused = 0;
             for (auto& c : ours)
                 oursRefused += c.closedByPeer(50ms);
             return refused == 6 && oursRefused == 0 && searchAnswered();
         }},
        {"a reader that stops reading is dropped after the write time-out",
         [] {
             const std::string id = idOf("LongSong");
             const auto size = fs::file_size(dir->path() / "music" / "long.mp3");
             RawConnection c(kAttacker, port, 4096);
             c.send(request("/audio/" + id + ".mp3"));
             // Reads at most 1024 bytes of the answer and then stops reading, so the server's
             // writes fill the socket buffers.
             c.receive(200ms, nullptr, 1024);
             std::this_thread::sleep_for(5s); // the stall itself: nothing is read
             const bool answered = searchAnswered();
             bool closed = false;
             const std::string rest = c.receive(20s, &closed);
             // The file is 600 s at 128 kbit/s, about 9,600,000 bytes; the 1024 bytes read plus
             // the rest must fall short of that, so the server gave up the write rather than
             // finishing it.
             return closed && rest.size() + 1024 < size && answered;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.attack());
    }
    // Everything the attacker left is gone: it may connect again.
    RawConnection again(kAttacker, port);
    again.send(request("/search?keywords=PlainSong"));
    EXPECT_EQ(test::statusOf(again.receive(5s, nullptr, 12)), 200);
}

TEST_F(CatalogPorts, ByteRangesAreMergedAndBounded)
{
    const std::string id = idOf("PlainSong");
    ASSERT_FALSE(id.empty());
    const auto size = fs::file_size(dir->path() / "music" / "plain.mp3");
    // One hundred copies of the range 0-99.
    std::string hundredSame = "bytes=0-99";
    for (int i = 0; i < 99; ++i)
        hundredSame += ",0-99";
    std::string eight = "bytes=", nine = "bytes=";
    // Range i runs from i*1000 to i*1000+9, e.g. 0-9, 1000-1009 and on to 8000-8009: ten bytes
    // each and 990 apart, so none merge. eight holds the first 8 ranges and nine holds all 9, one
    // past the count the cases expect to be served. The 2-second file at 64 kbit/s is about 16000
    // bytes, so every range lies inside it.
    for (int i = 0; i < 9; ++i) {
        const std::string r = std::to_string(i * 1000) + "-" + std::to_string(i * 1000 + 9);
        if (i < 8)
            eight += (i ? "," : "") + r;
        nine += (i ? "," : "") + r;
    }
    struct Case {
        const char* what;
        std::string range;
        int status;
        std::string contentRange; // of a single-part answer; empty: no check
        std::string length;       // empty: no check
    };
    const std::string total = "/" + std::to_string(size);
    // 0-999 overlaps 500-1499, and 1500-1599 touches 1499, so the three merge into 0-1599, which
    // is 1600 bytes.
    const Case cases[] = {
        {"a hundred copies of one range are one range", hundredSame, 206, "bytes 0-99" + total, "100"},
        {"overlapping and touching ranges merge", "bytes=500-1499,0-999,1500-1599", 206, "bytes 0-1599" + total,
         "1600"},
        {"eight separate ranges are served", eight, 206, "", ""},
        {"nine separate ranges are refused", nine, 416, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection conn(kAttacker, port);
        conn.send(request("/audio/" + id + ".mp3", "Range: " + c.range + "\r\nConnection: close\r\n"));
        const std::string answer = conn.receive(5s, nullptr, 4096);
        EXPECT_EQ(test::statusOf(answer), c.status);
        // atoll yields 0 when the header is absent, which still meets the bound below.
        const long long length = std::atoll(test::headerOf(answer, "Content-Length").c_str());
        // File size plus 4096 leaves room for the headers of multipart parts, yet fails an answer
        // that repeats overlapping ranges.
        EXPECT_LE(length, static_cast<long long>(size) + 4096); // parts' headers included
        if (!c.contentRange.empty())
            EXPECT_EQ(test::headerOf(answer, "Content-Range"), c.contentRange);
        if (!c.length.empty())
            EXPECT_EQ(test::headerOf(answer, "Content-Length"), c.length);
    }
}

TEST_F(CatalogPorts, LinksAreFollowedOnlyInsideTheMusicFolder)
{
    // SecretSong exists only behind linked-out.mp3, which points outside, and behind the swapped
    // link made after the scan, so it must not be found by search.
    EXPECT_TRUE(idOf("SecretSong").empty()) << "a link to a file outside the folder was indexed";
    const std::string lyrical = idOf("LyricalSong");
    const std::string swapped = idOf("SwappedSong");
    const std::string plain = idOf("PlainSong");
    ASSERT_FALSE(lyrical.empty());
    struct Case {
        const char* what;
        std::string path;
        int status;
    };
    // The lyric and the swapped song are both links to outside and must answer 404; a plain file
    // inside the folder answers 200.
    const Case cases[] = {
        {"a lyric file linked from outside", "/lrc/" + lyrical + ".lrc", 404},
        {"a song swapped for a link to outside after the scan", "/audio/" + swapped + ".mp3", 404},
        {"a song inside the folder", "/audio/" + plain + ".mp3", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(status(c.path), c.status);
    }
}
