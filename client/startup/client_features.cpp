#include "client_features.h"

#include <QObject>
#include <QPushButton>
#include <QTreeWidget>

#include "avatar_controller.h"
#include "chat_controller.h"
#include "chat_reactions.h"
#include "client_context.h"
#include "history_controller.h"
#include "lyrics_controller.h"
#include "main_window.h"
#include "playlist_page.h"
#include "playlists_controller.h"
#include "request_controls.h"
#include "room_views.h"
#include "search_controller.h"
#include "search_page.h"
#include "song_downloader.h"
#include "song_requester.h"
#include "update_controller.h"

namespace lirune::client {

namespace {

// Search, playlists, request history and downloads, and what joins them.
void installSongFeatures(ClientContext& ctx, QObject* owner)
{
    new RequestControls(ctx, owner);
    auto* history = new HistoryController(ctx, owner);
    auto* requester = new SongRequester(ctx, owner);
    auto* downloader = new SongDownloader(ctx, owner);
    auto* search = new SearchController(ctx, requester, owner);
    auto* playlists = new PlaylistsController(ctx, requester, owner);
    MainWindow* w = ctx.window;

    QObject::connect(requester, &SongRequester::attempted, history, &HistoryController::AppendHistory);
    QObject::connect(history, &HistoryController::searchRequested, search, &SearchController::searchFor);
    QObject::connect(playlists, &PlaylistsController::searchRequested, search, &SearchController::searchFor);
    QObject::connect(playlists, &PlaylistsController::playlistOpened, search,
                     [w] { w->searchPage()->loadMore->setEnabled(false); });
    QObject::connect(search, &SearchController::downloadRequested, downloader,
                     [downloader, w](QTreeWidget* list) { downloader->DownloadSong(list, w->searchPage()->status); });
    QObject::connect(playlists, &PlaylistsController::downloadRequested, downloader,
                     [downloader, w](QTreeWidget* list) { downloader->DownloadSong(list, w->playlistPage()->status); });
}

} // namespace

void InstallClientFeatures(ClientContext& ctx, QObject* owner)
{
    // One line per feature (or group of features that call each other).
    new LyricsController(ctx, owner);
    installSongFeatures(ctx, owner);
    new UpdateController(ctx, owner);
    new ChatController(ctx, owner);
    new ChatReactions(ctx, owner);
    new RoomViews(ctx, owner);
    new AvatarController(ctx, owner);
}

} // namespace lirune::client
