#pragma once
#include <QIcon>
#include <QPixmap>

namespace lirune::server {

// The server's icon, painted: a note on a round badge.
QIcon serverIcon();
// The picture shown when a song has no cover.
QPixmap defaultCover(int size);

} // namespace lirune::server
