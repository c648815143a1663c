/*
 * Calls each feature's Install in a fixed order, and that order decides which of the steps sharing
 * a start-up number runs first.
 */
#include "client_features.h"

namespace lirune::client {

void InstallClientFeatures(ClientContext& ctx, QObject* owner)
{
    InstallLyrics(ctx, owner);
    InstallHistory(ctx, owner);
    InstallSearch(ctx, owner);
    InstallDownloads(ctx, owner);
    InstallPlaylists(ctx, owner);
    InstallUpdate(ctx, owner);
    InstallChat(ctx, owner);
    InstallRoom(ctx, owner);
    InstallAvatar(ctx, owner);
    InstallListen(ctx, owner);
}

} // namespace lirune::client
