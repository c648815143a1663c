#include "client_features.h"

#include <QObject>

#include "client_context.h"

namespace lirune::client {

void InstallClientFeatures(ClientContext& ctx, QObject* owner)
{
    // One line per feature folder, each `new FeatureController(ctx, owner);`.
    (void)ctx;
    (void)owner;
}

} // namespace lirune::client
