#include "client_features.h"

#include <QObject>

#include "client_context.h"
#include "lyrics_controller.h"

namespace lirune::client {

void InstallClientFeatures(ClientContext& ctx, QObject* owner)
{
    // One line per feature folder, each `new FeatureController(ctx, owner);`.
    new LyricsController(ctx, owner);
}

} // namespace lirune::client
