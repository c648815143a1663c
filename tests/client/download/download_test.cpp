// Downloads: the file name made valid, the body streamed to a temporary file
// and renamed only on success, the outcome boxes.
#include <QDir>
#include <QLabel>
#include <QStandardPaths>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "safe_file_name.h"
#include "song_downloader.h"
#include "song_file.h"
#include "song_fixture.h"
#include "song_rows.h"

using namespace lirune;
using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::waitFor;

TEST(SafeFileName, MakesAValidNameOnLinuxAndWindows)
{
    struct Case {
        QString base;
        QString expected;
    } cases[] = {
        {QStringLiteral("晴天娃娃-林小雨"), QStringLiteral("晴天娃娃-林小雨.mp3")},
        {QStringLiteral("a/b\\c:d*e?f\"g<h>i|j"), QStringLiteral("a_b_c_d_e_f_g_h_i_j.mp3")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("___.._etc_passwd.mp3")},
        {QStringLiteral("..hidden"), QStringLiteral("__hidden.mp3")},
        {QStringLiteral("name. . "), QStringLiteral("name____.mp3")},
        {QStringLiteral("tab\there\nnew\x7f"), QStringLiteral("tab_here_new_.mp3")},
        {QStringLiteral("CON"), QStringLiteral("_CON.mp3")},
        {QStringLiteral("nul.txt"), QStringLiteral("_nul.txt.mp3")},
        {QStringLiteral("CONCERT"), QStringLiteral("CONCERT.mp3")},
        {QString(), QStringLiteral("_.mp3")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SafeFileName(c.base, QStringLiteral(".mp3")), c.expected) << c.base.toStdString();
}

TEST(SafeFileName, CutsLongNamesOnCharacterBoundariesTo200Bytes)
{
    // Each 歌 is 3 UTF-8 bytes, so 300 of them make 900 bytes, far over the limit. With ".mp3"
    // taking 4 bytes, the base has at most 196 bytes: 65 characters make 195 bytes, so the whole
    // name is 199.
    const QString longChinese = QString(300, QChar(0x6B4C));                                  // 歌: 3 bytes each
    // Each emoji is a surrogate pair in QString and 4 bytes in UTF-8. After the 60 bytes of 'a',
    // 136 bytes remain for 34 emoji, so a cut that fills the room lands on exactly 200 bytes.
    const QString withEmoji = QString(60, QChar(u'a')) + QString::fromUtf8("😀").repeated(60); // 4 bytes each
    for (const QString& base : {longChinese, withEmoji}) {
        const QString name = SafeFileName(base, QStringLiteral(".mp3"));
        const QByteArray utf8 = name.toUtf8();
        EXPECT_LE(utf8.size(), 200);
        // The lower bound stops a cut that drops more than the last partial character. Both inputs
        // allow a result above 190 bytes.
        EXPECT_GT(utf8.size(), 190);
        EXPECT_TRUE(name.endsWith(QStringLiteral(".mp3")));
        // The round trip differs if the cut split a multi-byte sequence or a surrogate pair.
        EXPECT_EQ(QString::fromUtf8(utf8), name) << "valid UTF-8, no half character";
        // chopped(4) removes ".mp3", so the kept text must be an unaltered prefix of the input.
        EXPECT_TRUE(base.startsWith(name.chopped(4)));
    }
}

TEST(SongFile, OneNamePerSongWhicheverListItCameFrom)
{
    // A playlist row and a search row of one song differ in spaces only.
    EXPECT_EQ(SongFileBase(QStringLiteral("星星"), QStringLiteral(" 林小雨 陈大山")),
              SongFileBase(QStringLiteral("星星"), QStringLiteral("林小雨 陈大山")));
    EXPECT_EQ(SongFileBase(QStringLiteral("晴天"), QStringLiteral(" 林小雨")), QStringLiteral("晴天-林小雨"));
    // Title and artist are trimmed, inner runs of spaces shrink to one, and the two are joined
    // with '-': "林小雨  陈大山 " becomes "林小雨 陈大山".
    EXPECT_EQ(SongFileBase(QStringLiteral(" 晴天 "), QStringLiteral("林小雨  陈大山 ")),
              QStringLiteral("晴天-林小雨 陈大山"));
}

// The content type is matched without regard to case. A type with no audio meaning (octet-stream,
// text/html, empty) falls back to the address's extension, ignoring case, query and fragment. An
// unknown extension gives ".mp3".
TEST(SongFile, TheSuffixComesFromTheContentTypeThenTheAddress)
{
    struct Case {
        const char* contentType;
        const char* url;
        const char* suffix;
    } cases[] = {
        {"audio/ogg", "http://h/file/1", ".ogg"},
        {"Audio/OGG", "http://h/file/1.mp3", ".ogg"}, // the type wins over the address
        {"application/ogg", "", ".ogg"},
        {"audio/mpeg", "http://h/song.ogg", ".mp3"},
        {"audio/flac", "", ".flac"},
        {"audio/mp4", "", ".m4a"},
        {"application/octet-stream", "http://h/a/b.OGG?x=1", ".ogg"},
        {"", "http://h/a/b.flac#t", ".flac"},
        {"text/html", "http://h/a/song.oga", ".ogg"},
        {"", "http://h/a/b.exe", ".mp3"},
        {"", "", ".mp3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SongFileSuffix(QString::fromLatin1(c.contentType), QString::fromLatin1(c.url)),
                  QString::fromLatin1(c.suffix))
            << c.contentType << " " << c.url;
}

// Only a folder whose parent is the given desktop gets the desktop wording. An empty desktop never
// matches, so the path is named in native separators.
TEST(SongFile, TheMessageNamesTheRealFolder)
{
    const QString desktop = QStringLiteral("/home/u/Desktop");
    EXPECT_EQ(DownloadedMessage(QStringLiteral("/home/u/Desktop/下载的歌曲"), desktop),
              QStringLiteral("歌曲下载完毕，在您的桌面上！"));
    for (const QString& folder : {QStringLiteral("/home/u/下载的歌曲"), QStringLiteral("/tmp/x/下载的歌曲")}) {
        for (const QString& d : {desktop, QString()}) {
            const QString text = DownloadedMessage(folder, d);
            EXPECT_TRUE(text.contains(QDir::toNativeSeparators(folder))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("桌面"))) << text.toStdString();
        }
    }
}

namespace {

// 3 + 300 × 1024 = 307203 bytes, starting with an ID3 tag.
const QByteArray kSongBytes = QByteArray("ID3").append(QByteArray(300 * 1024, 'm'));

// Song 1 streams kSongBytes, song 2's address answers 404, song 3 has none.
struct DownloadTest : ::testing::Test {
    // Returning an empty optional leaves the request unanswered. Any target not matched below gets
    // a 404, which is how /file/2.mp3 fails.
    lirune::test::RawHttpServer files{[this](const lirune::test::RawRequest& r) {
        const std::string t = r.target();
        if (t == "/file/1.mp3")
            return std::optional<std::string>(lirune::test::httpResponse(200, kSongBytes.toStdString()));
        if (t == "/file/4.mp3")
            return std::optional<std::string>(); // never answers
        if (t.rfind("/song/url?id=", 0) == 0) {
            // "/song/url?id=" is 13 characters, so index 13 is the first digit of the id. Only
            // one-digit ids are read.
            const char id = t[13];
            // Song 3 gets a null url with br 0. The others get a file address on this same server.
            const std::string url = id == '3' ? "" : files.base() + "/file/" + id + ".mp3";
            const std::string body =
                url.empty() ? R"({"data":[{"id":3,"url":null,"br":0}]})"
                            : R"({"data":[{"id":)" + std::string(1, id) + R"(,"url":")" + url + R"(","br":320000}]})";
            return std::optional<std::string>(lirune::test::httpResponse(200, body));
        }
        return std::optional<std::string>(lirune::test::httpResponse(404, "missing", {}, "Not Found"));
    }};
    std::unique_ptr<TestClient> c;
    SongDownloader* downloader = nullptr;
    QTreeWidget* songs = nullptr;
    // A fresh temporary directory per test, so the song folder inside it does not exist until a
    // download makes it.
    QTemporaryDir desktop;
    QString folder;

    void SetUp() override
    {
        // The last argument is the fake server's base address.
        c = std::make_unique<TestClient>(QByteArray(), ChannelOptions{}, QString(),
                                         QString::fromStdString(files.base()));
        ASSERT_TRUE(c->app->StartClient());
        downloader = c->app->findChild<SongDownloader*>();
        folder = QDir(desktop.path()).filePath(QStringLiteral("下载的歌曲"));
        // The folder is set before any download, replacing the default folder.
        downloader->setFolder(folder);
        songs = c->find<QTreeWidget>(QStringLiteral("音乐列表框"));
        // Row 0 needs cleaning in both fields. Quote, slash and question mark in the title, and
        // ':' and '*' in the artist, each become '_', and the artist's leading space is trimmed,
        // giving the name checked below.
        AppendSongRows(songs, {{"Say \"Hello\"/World?", " A:B C*D", "x", "1"},
                               {"坏的地址", "某人", "x", "2"},
                               {"没有地址", "某人", "x", "3"},
                               {"很慢的歌", "某人", "x", "4"}});
        // The adding of the rows may itself send requests. Once they finish, the prompt list is
        // cleared so each test counts only its own boxes.
        ASSERT_TRUE(waitFor([&] { return c->app->web()->pending() == 0; }));
        c->prompts->shown.clear();
    }
    void download(int row)
    {
        selectRow(songs, row);
        downloader->DownloadSong(songs, c->find<QLabel>(QStringLiteral("透明标签1")));
        // Blocks until every web request, including the body transfer, has ended, so callers can
        // check files and prompts at once.
        ASSERT_TRUE(waitFor([&] { return c->app->web()->pending() == 0; }));
    }
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would show
    // up.
    QStringList files_() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

TEST_F(DownloadTest, AHostileNameGivesAValidFileInTheFolder)
{
    EXPECT_FALSE(QDir(folder).exists());
    download(0);
    ASSERT_EQ(c->prompts->shown.size(), 1u);
    // The fixture passes no desktop, so the message names the folder path.
    EXPECT_EQ(c->prompts->shown[0].text, DownloadedMessage(folder, QString()));
    EXPECT_TRUE(c->prompts->shown[0].text.contains(QDir::toNativeSeparators(folder)));
    const QString name = QStringLiteral("Say _Hello__World_-A_B C_D.mp3");
    EXPECT_EQ(files_(), QStringList{name}) << "the folder is made on first use; no temporary file is left";
    EXPECT_EQ(readBytes(QDir(folder).filePath(name)), kSongBytes);
}

TEST_F(DownloadTest, AnExistingFileIsReplaced)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(QStringLiteral("Say _Hello__World_-A_B C_D.mp3"));
    // The old file must be replaced wholly, not merged or written beside.
    ASSERT_TRUE(writeBytes(path, "an older, longer file that must go away entirely"));
    download(0);
    EXPECT_EQ(readBytes(path), kSongBytes);
    download(0); // and again, into the folder that now exists
    EXPECT_EQ(readBytes(path), kSongBytes);
    // One entry means no temporary file and no second name such as a numbered copy.
    EXPECT_EQ(files_().size(), 1);
}

// The status label lends itself to the progress only while the download
// runs: the page's own text (a song count, a search total) comes back after.
TEST_F(DownloadTest, TheStatusLabelGetsItsTextBackWhenTheDownloadEnds)
{
    QLabel* status = c->find<QLabel>(QStringLiteral("透明标签1"));
    // Rows 0, 1 and 2 cover success, a 404 body and a missing address, so the label is restored on
    // every ending.
    for (int row : {0, 1, 2}) {
        status->setText(QStringLiteral("新增搜索歌曲4首/共计4首"));
        download(row);
        EXPECT_EQ(status->text(), QStringLiteral("新增搜索歌曲4首/共计4首")) << "row " << row;
    }
}

TEST_F(DownloadTest, AFailedFetchLeavesNoFileAndSaysSo)
{
    // Row 1's address answers 404.
    download(1);
    ASSERT_EQ(c->prompts->shown.size(), 1u);
    EXPECT_EQ(c->prompts->shown[0].text, QStringLiteral("歌曲下载失败！"));
    // Neither the target nor the temporary file may remain after the failure.
    EXPECT_TRUE(files_().isEmpty()) << files_().join(',').toStdString();
}

TEST_F(DownloadTest, ASongWithoutAddressCannotBeDownloaded)
{
    // Row 2's song/url reply carries a null url.
    download(2);
    ASSERT_EQ(c->prompts->shown.size(), 1u);
    EXPECT_EQ(c->prompts->shown[0].text, QStringLiteral("当前歌曲无法下载！"));
    EXPECT_TRUE(files_().isEmpty());
}

TEST_F(DownloadTest, LeavingThroughACloseButtonStopsADownloadAndLeavesNoFile)
{
    selectRow(songs, 3);
    // Called without download(), which would block on a body that never comes.
    downloader->DownloadSong(songs, c->find<QLabel>(QStringLiteral("透明标签1")));
    // The body is awaited (into a temporary file beside the target, named or
    // not, as the file system allows).
    ASSERT_TRUE(waitFor([&] {
        // The server has seen the file request, so the download is in flight when the exit starts.
        for (const auto& r : files.requests())
            if (r.target() == "/file/4.mp3")
                return true;
        return false;
    }));
    // Confirms the exit question that ExitClient shows.
    c->prompts->answer = true;
    // Returns once the download has stopped, before the process would end.
    c->app->ExitClient(QStringLiteral("是否退出客户端？"));
    // The process end was requested exactly once.
    EXPECT_EQ(c->endNowCalls, 1);
    EXPECT_TRUE(files_().isEmpty()) << files_().join(',').toStdString();
    // Stopped, not failed: its outcome is never reported.
    ASSERT_TRUE(waitFor([&] { return c->app->web()->pending() == 0; }));
    ASSERT_EQ(c->prompts->shown.size(), 1u);
    EXPECT_EQ(c->prompts->shown[0].text, QStringLiteral("是否退出客户端？"));
}

// The folder name is fixed. Only its parent varies with what the system has.
TEST(DownloadFolder, IsOnTheDesktopOrInTheHomeFolder)
{
    const QString folder = SongDownloader::defaultFolder();
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/下载的歌曲")));
    const QString parent = QFileInfo(folder).path();
    EXPECT_TRUE(parent == QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) ||
                parent == QDir::homePath())
        << parent.toStdString();
}
