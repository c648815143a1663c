/*
 * Turns the connection state and the signals of the connection's MessageHandler into lines and
 * bubbles in the chat view. Room events and connection changes become system lines, and each song
 * becomes a system line followed by a card. Relayed text, pictures, picture emoticons and built-in
 * emoticons become bubbles, placed on the own side when the sender's nickname matches the local
 * one. Each addition scrolls the view to its end, and bubbles also give the focus back to the
 * input box.
 */
#include "chat_reactions.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include "builtin_emoticons.h"
#include "chat_image.h"
#include "chat_page.h"
#include "chat_view.h"
#include "client_context.h"
#include "client_state.h"
#include "connection_controller.h"
#include "main_window.h"
#include "message_handler.h"
#include "personal_page.h"
#include "song_start.h"

namespace lirune::client {

ChatReactions::ChatReactions(ClientContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx)
{
    connect(m_ctx.state, &ClientState::connectionChanged, this, [this](ConnectionState state) {
        // Only these three states add a line, and any other state leaves the view unchanged;
        // reaching Connected also enables the voice button.
        if (state == ConnectionState::Connected) {
            m_ctx.window->personalPage()->voiceSend->setEnabled(true);
            systemLine(QStringLiteral("聊天室连接成功"));
        } else if (state == ConnectionState::Failed) {
            systemLine(QStringLiteral("聊天室启动失败"));
        } else if (state == ConnectionState::Lost) {
            systemLine(QStringLiteral("聊天室已断开"));
        }
    });
    connectMessages();
}

void ChatReactions::connectMessages()
{
    const MessageHandler* messages = m_ctx.connection->handler();
    connect(messages, &MessageHandler::songStarted, this,
            [this](const QString& requester, const QString& name, const QString& artists, const QString& coverId) {
                // proto::songStartLine builds the announcement from the requester, song name and
                // artists, which are converted to std::string and back.
                songCard(QString::fromStdString(proto::songStartLine(requester.toStdString(), name.toStdString(),
                                                                      artists.toStdString())),
                         name, ChatImage::fromCover(coverId));
            });
    connect(messages, &MessageHandler::randomSongStarted, this,
            [this](const QString&, const QString& name, const QString& artists, const QString& pictureUrl) {
                // A random song uses the fixed line, and its card is named name-artists, for
                // example Song-Singer, with the cover taken from a picture address rather than a
                // cover id.
                songCard(QString::fromUtf8(proto::kRandomSongLine), name + QStringLiteral("-") + artists,
                         ChatImage::fromUrl(pictureUrl));
            });
    connect(messages, &MessageHandler::skipAllowed, this, [this] { systemLine(QStringLiteral("切歌功能已开启")); });
    connect(messages, &MessageHandler::skipForbidden, this, [this] { systemLine(QStringLiteral("切歌功能已禁止")); });
    connect(messages, &MessageHandler::requestBanned, this, [this] { systemLine(QStringLiteral("你已经被禁止点歌")); });
    connect(messages, &MessageHandler::requestAllowed, this,
            [this] { systemLine(QStringLiteral("你已经可以正常点歌")); });
    // Notices about skipping arrive already worded and are shown as they are.
    connect(messages, &MessageHandler::skipNotice, this, &ChatReactions::systemLine);
    connect(messages, &MessageHandler::userJoined, this,
            [this](const QString& nickname) { systemLine(nickname + QStringLiteral(" 进入了聊天室")); });
    connect(messages, &MessageHandler::userLeft, this,
            [this](const QString& nickname) { systemLine(nickname + QStringLiteral(" 退出了聊天室")); });

    connect(messages, &MessageHandler::textReceived, this,
            [this](const QString& avatarUrl, const QString& nickname, const QString& text) {
                const bool own = isOwn(nickname);
                // Text bubbles go through AddMessage rather than AddPictureMessage; whether a
                // message counts as own rests purely on the nickname.
                m_ctx.chat->AddMessage(nickname, ChatImage::fromUrl(avatarUrl), text, 0, false, own, 0, !own);
                bubbleAdded();
            });
    connect(messages, &MessageHandler::pictureReceived, this,
            [this](const QString& avatarUrl, const QString& nickname, const QByteArray& bytes) {
                // Picture bytes are turned into a ChatImage here, while a picture emoticon is
                // referenced by its address and a built-in emoticon by its number.
                pictureBubble(avatarUrl, nickname, MakeChatImage(bytes));
            });
    connect(messages, &MessageHandler::pictureEmoticonReceived, this,
            [this](const QString& avatarUrl, const QString& nickname, const QString& pictureUrl) {
                pictureBubble(avatarUrl, nickname, ChatImage::fromUrl(pictureUrl));
            });
    connect(messages, &MessageHandler::emoticonReceived, this,
            [this](const QString& avatarUrl, const QString& nickname, int number) {
                // The number is passed on to BuiltinEmoticon without a range check here.
                pictureBubble(avatarUrl, nickname, ChatImage::fromImage(BuiltinEmoticon(number)));
            });
}

void ChatReactions::systemLine(const QString& text)
{
    m_ctx.chat->AddSystemLine(text, 0);
    m_ctx.chat->ScrollToEnd();
}

void ChatReactions::songCard(const QString& line, const QString& cardName, const ChatImage& cover)
{
    // The line goes first so the card appears under it; systemLine already scrolls, and the later
    // scroll brings the card itself into view.
    systemLine(line);
    // The song card: the cover is both its avatar and its picture.
    m_ctx.chat->AddPictureMessage(cardName, cover, cover, false, 0, true);
    m_ctx.chat->ScrollToEnd();
}

// A relayed message is on the own side when it carries the local nickname.
bool ChatReactions::isOwn(const QString& nickname) const
{
    // This is plain equality, so another user who shares the local nickname also lands on the own
    // side.
    return nickname == m_ctx.nickname();
}

void ChatReactions::pictureBubble(const QString& avatarUrl, const QString& nickname, const ChatImage& picture)
{
    const bool own = isOwn(nickname);
    m_ctx.chat->AddPictureMessage(nickname, ChatImage::fromUrl(avatarUrl), picture, own, 0, !own);
    bubbleAdded();
}

// After a relayed message the input box takes the focus again.
void ChatReactions::bubbleAdded()
{
    m_ctx.chat->ScrollToEnd();
    // The focus comes back even when the bubble came from someone else, so typing can go on
    // without a click.
    m_ctx.window->chatPage()->input->setFocus();
}

} // namespace lirune::client
