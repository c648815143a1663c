/*
 * Keeps the chat page's now-playing header, skip button, online-users tree, queue list and group
 * name in step with the server's messages. The constructor wires the image cache, the skip button
 * and the connection state, then connectMessages hooks each MessageHandler signal either to a
 * widget directly or to songStarts and showCover. m_cover holds the last cover asked for, so a
 * picture that arrives later is shown only if nothing newer has replaced it. A lost connection
 * empties the queue list and, through clearRoom, resets the header, while the online-users tree
 * keeps its rows. InstallRoom creates this class and OfflineViews under one owner.
 */
#include "room_views.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>

#include "chat_page.h"
#include "client_context.h"
#include "client_features.h"
#include "client_state.h"
#include "connection_controller.h"
#include "image_cache.h"
#include "main_window.h"
#include "message_handler.h"
#include "offline_views.h"
#include "online_drawer.h"
#include "outgoing.h"
#include "prompts.h"
#include "server_connection.h"
#include "settings_drawer.h"
#include "song_start.h"

namespace lirune::client {

RoomViews::RoomViews(ClientContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx)
{
    // The cover arrives after the message that named it; only the latest
    // one asked for is shown.
    connect(m_ctx.images, &ImageCache::imageSettled, this, [this](const QString& key) {
        // imageSettled fires for every key the cache settles; only a match with the current
        // m_cover redraws, so a cover for a song already replaced is dropped. showCover then reads
        // the picture from the cache, which now holds it.
        if (!m_cover.isNull() && key == m_cover.key())
            showCover(m_cover);
    });
    connect(m_ctx.window->chatPage()->skipButton, &QPushButton::clicked, this, &RoomViews::skipSong);
    // A lost connection takes the server's queue, the song and the head
    // count with it (the room's snapshot brings them back on the rejoin);
    // the tree keeps what it shows.
    connect(m_ctx.state, &ClientState::connectionChanged, this, [this](ConnectionState state) {
        // Only Lost clears anything; other connection states leave the views as they are.
        if (state == ConnectionState::Lost) {
            m_ctx.window->chatPage()->settingsDrawer->queue->clear();
            clearRoom();
        }
    });
    connectMessages();
}

void RoomViews::connectMessages()
{
    // Every room message below comes from this one handler, so the views change only in the order
    // its signals are emitted.
    const MessageHandler* messages = m_ctx.connection->handler();
    ChatPage* page = m_ctx.window->chatPage();
    connect(messages, &MessageHandler::firstFetch, this,
            [this, page](const QString& requester, const QString& title, const QString& coverId) {
                // No space before the bracket here, unlike songStarts: "Song" and "alice" give
                // "Song(alice)" here but "Song-Artist (alice)" there.
                page->songTitle->setText(title + QStringLiteral("(") + requester + QStringLiteral(")"));
                showCover(ChatImage::fromCover(coverId));
            });
    connect(messages, &MessageHandler::songStarted, this,
            [this](const QString& requester, const QString& name, const QString& artists, const QString& coverId) {
                // The notice text is built from requester and name and played by songStarts after
                // the header and cover are set.
                songStarts(requester, name, artists, ChatImage::fromCover(coverId),
                           QString::fromStdString(
                               proto::songStartNotice(requester.toStdString(), name.toStdString())));
            });
    connect(messages, &MessageHandler::randomSongStarted, this,
            [this](const QString& requester, const QString& name, const QString& artists, const QString& pictureUrl) {
                songStarts(requester, name, artists, ChatImage::fromUrl(pictureUrl),
                           QString::fromStdString(proto::randomSongNotice(name.toStdString())));
            });
    connect(messages, &MessageHandler::lyricLineChanged, page->lyricLine, &QLabel::setText);
    connect(messages, &MessageHandler::progressChanged, this, [page](int width) {
        // Negative widths are clamped: -5 gives a bar of width 0 with its height unchanged.
        page->progressBar->resize(std::max(width, 0), page->progressBar->height());
    });
    connect(messages, &MessageHandler::songTimeChanged, page->timeText, &QLabel::setText);
    connect(messages, &MessageHandler::songsRunningLow, this, [this](const QString& text) { m_ctx.playNotice(text); });

    // skipButtonShown sets visibility from its flag; skipAllowed and skipForbidden always show or
    // hide. RequestControls also listens to the last two for its status line.
    connect(messages, &MessageHandler::skipButtonShown, page->skipButton, &QWidget::setVisible);
    connect(messages, &MessageHandler::skipAllowed, page->skipButton, &QWidget::show);
    connect(messages, &MessageHandler::skipForbidden, page->skipButton, &QWidget::hide);

    connect(messages, &MessageHandler::onlineUsersChanged, this, [page](const QStringList& names) {
        QTreeWidget* tree = page->onlineDrawer->users;
        // The tree is rebuilt from scratch: three names give one root "在线用户（3）" with three
        // children, expanded.
        tree->clear();
        auto* root = new QTreeWidgetItem(tree, {QStringLiteral("在线用户（%1）").arg(names.size())});
        for (const QString& name : names)
            new QTreeWidgetItem(root, {name});
        root->setExpanded(true);
    });
    connect(messages, &MessageHandler::queueChanged, this, [page](const QStringList& songs) {
        // Traced: songs ["a", "b", "c"] are inserted at row 0 one after another, so the rows read
        // c, b, a.
        QListWidget* queue = page->settingsDrawer->queue;
        queue->clear();
        // Each piece becomes the new first row, so the first queued ends on top.
        for (const QString& song : songs)
            queue->insertItem(0, song);
    });
    connect(messages, &MessageHandler::groupChanged, this, [this, page](const QString& name, const QString& count) {
        // Name and count go in full-width brackets, e.g. "周五音乐趴" and "3" give "周五音乐趴（3）", the form
        // clearRoom's pattern strips. settingsChanged is a callback that may be unset, hence the
        // check.
        page->groupName->setText(name + QStringLiteral("（") + count + QStringLiteral("）"));
        // pz.ini and e.ini keep the label's text.
        if (m_ctx.settingsChanged)
            m_ctx.settingsChanged();
    });
}

void RoomViews::songStarts(const QString& requester, const QString& name, const QString& artists,
                           const ChatImage& cover, const QString& notice)
{
    ChatPage* page = m_ctx.window->chatPage();
    // The same "name-artists" text fills the lyric line and, with the requester, the title.
    const QString title = name + QStringLiteral("-") + artists;
    page->lyricLine->setText(title);
    page->songTitle->setText(title + QStringLiteral(" (") + requester + QStringLiteral(")"));
    showCover(cover);
    m_ctx.playNotice(notice);
}

void RoomViews::clearRoom()
{
    ChatPage* page = m_ctx.window->chatPage();
    // Fixed placeholder title, empty lyric, zero time and zero-width bar.
    page->songTitle->setText(QStringLiteral("当前暂无播放歌曲"));
    page->lyricLine->clear();
    page->timeText->setText(QStringLiteral("00:00/00:00"));
    page->progressBar->resize(0, page->progressBar->height());
    // The empty image also becomes m_cover, so a late cover for the song just cleared is ignored
    // by the imageSettled check.
    showCover(ChatImage());
    // "周五音乐趴（3）" without its count.
    static const QRegularExpression count(QStringLiteral("（\\d+）$"));
    QString group = page->groupName->text();
    // Only a label ending in a bracketed number is changed and saved: "周五音乐趴（3）" becomes "周五音乐趴";
    // a label without a count triggers no save.
    if (group.contains(count)) {
        page->groupName->setText(group.remove(count));
        if (m_ctx.settingsChanged)
            m_ctx.settingsChanged();
    }
}

void RoomViews::showCover(const ChatImage& cover)
{
    // Stored before the lookup, so a cache miss now can still be filled when imageSettled arrives.
    m_cover = cover;
    const QImage img = m_ctx.images->image(cover);
    // A null image (not cached yet or unavailable) empties the label instead of leaving the
    // previous cover.
    m_ctx.window->chatPage()->cover->setPixmap(img.isNull() ? QPixmap() : QPixmap::fromImage(img));
}

void RoomViews::skipSong()
{
    // On a failed send the error prompt shows and the emoticon panel is left as it was.
    if (!m_ctx.connection->connection()->send(proto::clientSkip(m_ctx.nickname().toStdString()))) {
        m_ctx.prompts->message(QStringLiteral("错误！"), QStringLiteral("切歌失败！"), Prompts::Icon::Error);
        return;
    }
    // Only after a successful send is an open emoticon panel hidden.
    QWidget* panel = m_ctx.window->chatPage()->emoticonPanel;
    if (panel->isVisible())
        panel->hide();
}

void InstallRoom(ClientContext& ctx, QObject* owner)
{
    // Both objects are parented to owner, which deletes them with itself.
    new RoomViews(ctx, owner);
    new OfflineViews(ctx, owner);
}

} // namespace lirune::client
