#pragma once
#include <QImage>

class QLabel;

namespace lirune::client {

// The circle inscribed in the top-left square of `picture` (side = the
// shorter side); everything outside it transparent.
QImage CircularPicture(const QImage& picture);

// Cuts the picture shown in the avatar box to that circle and puts it back.
void MakeAvatarCircular(QLabel* avatarBox);

} // namespace lirune::client
