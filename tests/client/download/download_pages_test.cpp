// Downloads from both song lists against the real lirune-catalog over the
// demo library: an MP3 song and an OGG song, each taken once from the search
// page and once from a playlist that holds it, get one file each, named the
// same whichever page it came from and with the suffix of its kind, and the
// message names the folder they are in.
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <optional>

#include "musicapi.h"
#include "playlists_controller.h"
#include "search_controller.h"
#include "song_downloader.h"
#include "song_file.h"
#include "song_fixture.h"
#include "song_rows.h"

using namespace lirune;
using namespace lirune::client;
using namespace lirune::client::test;
using lirune::test::waitFor;

namespace {

struct Place {
    int offset;
    int card;
};

// The page of "全部" and the card on it whose playlist holds song `id`.
std::optional<Place> playlistHolding(const MusicApi& api, const std::string& id)
{
    for (int offset = 0; offset < 200; offset += 8) {
        const TopPlaylists top = api.GetTopPlaylists("全部", offset);
        for (size_t k = 0; k < top.cards.size(); ++k)
            for (const SongInfo& song : api.GetPlaylistDetail(top.cards[k].id).songs)
                if (song.id == id)
                    return Place{offset, int(k)};
        if (top.cards.size() < 8)
            break;
    }
    return std::nullopt;
}

QAction* downloadAction(QMenu* menu)
{
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("下载歌曲"))
            return a;
    return nullptr;
}

struct DownloadPagesTest : ::testing::Test {
    std::unique_ptr<TestClient> c;
    QTemporaryDir dir;
    QString folder;

    void SetUp() override
    {
        CatalogueProcess* catalogue = sharedCatalogue();
        ASSERT_TRUE(catalogue) << "lirune-catalog did not start";
        c = std::make_unique<TestClient>(QByteArray(), ChannelOptions{}, QString(), catalogue->base());
        ASSERT_TRUE(c->app->StartClient());
        folder = dir.filePath(QStringLiteral("下载的歌曲"));
        c->app->findChild<SongDownloader*>()->setFolder(folder);
        ASSERT_TRUE(idle());
        c->prompts->shown.clear();
    }
    bool idle()
    {
        return waitFor([&] { return c->app->web()->pending() == 0; });
    }
    // Selects the row of song `id` in `list` and downloads it through `menu`;
    // the file written, empty when none was.
    QString download(QTreeWidget* list, QMenu* menu, const std::string& id)
    {
        QTreeWidgetItem* row = nullptr;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(kSongIdColumn).toStdString() == id)
                row = list->topLevelItem(i);
        if (!row)
            return {};
        list->clearSelection();
        row->setSelected(true);
        std::optional<QString> file;
        auto conn = QObject::connect(c->app->findChild<SongDownloader*>(), &SongDownloader::finished,
                                     [&](const QString& f) { file = f; });
        downloadAction(menu)->trigger();
        EXPECT_TRUE(waitFor([&] { return file.has_value(); }, std::chrono::seconds(30)));
        QObject::disconnect(conn);
        return file.value_or(QString());
    }
};

} // namespace

TEST_F(DownloadPagesTest, AnMp3AndAnOggSongGetOneNameAndTheirOwnSuffixFromEitherPage)
{
    const MusicApi api(sharedCatalogue()->base().toStdString());
    struct Song {
        QString keyword;
        QString name;
        QString suffix;
        QByteArray magic;
    } const songs[] = {
        {QStringLiteral("夜空中最亮的星星"), QStringLiteral("夜空中最亮的星星"), QStringLiteral(".mp3"), "ID3"},
        {QStringLiteral("Lonely Night"), QStringLiteral("Lonely Night"), QStringLiteral(".ogg"), "OggS"},
    };
    auto* search = c->app->findChild<SearchController*>();
    auto* playlists = c->app->findChild<PlaylistsController*>();
    QTreeWidget* searchList = c->find<QTreeWidget>(QStringLiteral("音乐列表框"));
    QTreeWidget* playlistList = c->find<QTreeWidget>(QStringLiteral("歌单列表框"));
    for (const Song& song : songs) {
        SCOPED_TRACE(song.name.toStdString());
        std::string id;
        for (const SongInfo& s : api.SearchSongs(song.keyword.toStdString(), 0))
            if (QString::fromStdString(s.name) == song.name)
                id = s.id;
        ASSERT_FALSE(id.empty());
        const std::optional<Place> place = playlistHolding(api, id);
        ASSERT_TRUE(place) << "a demo playlist holds the song";

        search->searchFor(song.keyword);
        ASSERT_TRUE(idle());
        const QString fromSearch = download(searchList, search->menu(), id);
        playlists->LoadPlaylistPage(QStringLiteral("全部"), place->offset);
        ASSERT_TRUE(idle());
        playlists->OpenPlaylist(place->card);
        ASSERT_TRUE(idle());
        const QString fromPlaylist = download(playlistList, playlists->menu(), id);

        ASSERT_FALSE(fromSearch.isEmpty());
        EXPECT_EQ(fromSearch, fromPlaylist) << "one name whichever page";
        EXPECT_EQ(QFileInfo(fromSearch).path(), folder);
        EXPECT_TRUE(fromSearch.endsWith(song.suffix)) << fromSearch.toStdString();
        EXPECT_TRUE(QFileInfo(fromSearch).fileName().startsWith(song.name + QLatin1Char('-')));
        EXPECT_TRUE(readBytes(fromSearch).startsWith(song.magic));
    }
    // Two songs, two files; nothing left half-written.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
    ASSERT_EQ(c->prompts->shown.size(), 4u);
    for (const auto& shown : c->prompts->shown) {
        EXPECT_EQ(shown.text, DownloadedMessage(folder, SongDownloader::desktopFolder()));
        EXPECT_TRUE(shown.text.contains(QDir::toNativeSeparators(folder))) << shown.text.toStdString();
    }
}
