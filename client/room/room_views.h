#pragma once
// The room as the chat page shows it: the now-playing header (title, cover,
// lyric line, progress bar, time), the skip button, the online-users tree,
// the server's queue and the group name. Fed by the server's messages; the
// skip button sends "客户端切歌".
#include <QObject>
#include <QString>

#include "chat_image.h"

namespace lirune::client {

struct ClientContext;

class RoomViews : public QObject {
    Q_OBJECT
public:
    RoomViews(ClientContext& ctx, QObject* parent);

    // The skip button: "客户端切歌" with the nickname.
    void skipSong();

private:
    void connectMessages();
    void songStarts(const QString& requester, const QString& name, const QString& artists, const ChatImage& cover,
                    const QString& notice);
    void showCover(const ChatImage& cover);
    // The room is out of reach: nothing plays as far as this client knows.
    void clearRoom();

    ClientContext& m_ctx;
    ChatImage m_cover; // the picture 歌曲封面显示 shows or waits for
};

} // namespace lirune::client
