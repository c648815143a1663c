#pragma once
// One row of the chat view and where its parts are drawn. Rectangles are in
// row coordinates (0, 0 is the row's top-left corner).
#include <QRect>
#include <QSize>
#include <QString>

#include "chat_image.h"

namespace lirune::client {

enum class ChatItemKind { Text = 0, System = 1, Picture = 2, LinkCard = 3 };

// Parts a point can hit, as reported to the click handlers.
enum ChatHitPart { HitNone = 0, HitAvatar = 1, HitNickname = 2, HitBubble = 3 };

struct ChatItem {
    ChatItemKind kind = ChatItemKind::Text;
    int laidOutWidth = -1; // list width the layout was computed for
    int height = 0;
    ChatImage avatar; // null: the default avatar
    QRect avatarRect;
    ChatImage picture; // picture message's picture, link card's thumbnail
    QRect pictureRect;
    int style = 0; // bubble skin index
    QRect bubbleRect;
    QString text; // message text, notice text, or card description
    QRect textRect;
    QString nickname;
    QRect nicknameRect;
    QString title;
    QRect titleRect;
    QString link;
    bool showNickname = false;
    bool ownSide = false;
    int userValue = 0;
    // The picture size the layout used; invalid while the picture is loading.
    QSize pictureSize;
    // A text too long to show whole is folded: its first lines, then the
    // control "展开" (or "收起" once expanded) in foldRect.
    bool expanded = false;
    QRect foldRect; // empty when the text is shown whole anyway
};

} // namespace lirune::client
