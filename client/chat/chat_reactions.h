#pragma once
// What the chat view shows of the room: the bubbles the server relays, the
// song cards, and a system line for each change of the room or of the
// connection. Fed by the server's messages and the connection state.
#include <QObject>
#include <QString>

namespace lirune::client {

struct ClientContext;
class ChatImage;

class ChatReactions : public QObject {
    Q_OBJECT
public:
    ChatReactions(ClientContext& ctx, QObject* parent);

private:
    void connectMessages();
    void systemLine(const QString& text);
    void songCard(const QString& line, const QString& cardName, const ChatImage& cover);
    bool isOwn(const QString& nickname) const;
    void pictureBubble(const QString& avatarUrl, const QString& nickname, const ChatImage& picture);
    void bubbleAdded();

    ClientContext& m_ctx;
};

} // namespace lirune::client
