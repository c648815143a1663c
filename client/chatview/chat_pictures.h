#pragma once
// The pictures the chat view is drawn with: four bubble skins and the default
// avatar, card thumbnail and cover placeholder. Painted once, at the sizes the layout expects.
#include <QImage>
#include <vector>

#include "bubble_skin.h"

namespace lirune::client {

struct ChatPictures {
    BubbleSkin systemSkin;         // notices: white text
    std::vector<BubbleSkin> skins; // 0 others, 1 own text, 2 own picture
    QImage defaultAvatar;          // 40 x 40
    QImage defaultThumbnail;       // 40 x 40
    QImage coverPlaceholder;       // 120 x 120: a song whose cover cannot be had

    static const ChatPictures& instance();
};

// The default avatar at any size (the navigation column uses it too).
QImage PaintDefaultAvatar(int size);

} // namespace lirune::client
