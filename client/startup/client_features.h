#pragma once
// The client's features, installed once by ClientApp after the frame exists.
// Each feature folder defines its own Install function: it creates the
// feature's controllers as children of `owner`, connects them to the widgets
// mainwindow/ builds, to ClientState, to the server's messages and to the
// song actions, and adds its start-up and exit steps through ctx.hooks
// (client_hooks.h). A new feature declares its function here and adds one
// line to InstallClientFeatures; nothing else outside its folder changes.
class QObject;

namespace lirune::client {

struct ClientContext;

void InstallLyrics(ClientContext& ctx, QObject* owner);
void InstallHistory(ClientContext& ctx, QObject* owner);
void InstallSearch(ClientContext& ctx, QObject* owner);
void InstallDownloads(ClientContext& ctx, QObject* owner);
void InstallPlaylists(ClientContext& ctx, QObject* owner);
void InstallUpdate(ClientContext& ctx, QObject* owner);
void InstallChat(ClientContext& ctx, QObject* owner);
void InstallRoom(ClientContext& ctx, QObject* owner);
void InstallAvatar(ClientContext& ctx, QObject* owner);
void InstallListen(ClientContext& ctx, QObject* owner);

// Every feature, in the order their steps of the same number run.
void InstallClientFeatures(ClientContext& ctx, QObject* owner);

} // namespace lirune::client
