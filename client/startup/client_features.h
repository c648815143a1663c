#pragma once
// The client's feature controllers, created once by ClientApp after the frame
// exists. Each controller takes the shared context, connects itself to the
// widgets mainwindow/ builds and adds its start-up and exit steps through
// ctx.hooks (client_hooks.h). A new feature adds one line to
// InstallClientFeatures and nothing to ClientApp.
class QObject;

namespace lirune::client {

struct ClientContext;

// Creates every feature controller as a child of `owner`.
void InstallClientFeatures(ClientContext& ctx, QObject* owner);

} // namespace lirune::client
