#include "message_handler.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "builtin_emoticons.h"
#include "chat_page.h"
#include "chat_view.h"
#include "client_context.h"
#include "commands.h"
#include "gbk.h"
#include "image_cache.h"
#include "main_window.h"
#include "message.h"
#include "message_table.h"
#include "online_drawer.h"
#include "playlist_page.h"
#include "search_page.h"
#include "settings_drawer.h"

namespace lirune::client {

namespace {

QString text(std::string_view gbk)
{
    return QString::fromStdString(gbkToUtf8(textOf(gbk)));
}

} // namespace

double LeadingNumber(const QString& text)
{
    const QString t = text.trimmed();
    int i = 0;
    if (i < t.size() && (t[i] == QLatin1Char('-') || t[i] == QLatin1Char('+')))
        ++i;
    const int digitsStart = i;
    while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128)
        ++i;
    if (i < t.size() && t[i] == QLatin1Char('.')) {
        ++i;
        while (i < t.size() && t[i].isDigit() && t[i].unicode() < 128)
            ++i;
    }
    if (i == digitsStart)
        return 0;
    return t.left(i).toDouble();
}

QString TextBetween(const QString& text, const QString& start, const QString& end)
{
    const int s = text.indexOf(start);
    if (s < 0)
        return {};
    const int from = s + start.size();
    const int e = text.indexOf(end, from);
    if (e < 0)
        return {};
    return text.mid(from, e - from);
}

QStringList BarPieces(const QString& text)
{
    QStringList pieces = text.split(QLatin1Char('|'));
    if (!pieces.isEmpty() && pieces.last().isEmpty())
        pieces.removeLast();
    return pieces;
}

MessageHandler::MessageHandler(ClientContext& context, QObject* parent) : QObject(parent), m_ctx(context)
{
    // The cover arrives after the message that named it; only the latest
    // one asked for is shown.
    connect(m_ctx.images, &ImageCache::imageSettled, this, [this](const QString& key) {
        if (!m_cover.isNull() && key == m_cover.key())
            showCover(m_cover);
    });
}

void MessageHandler::HandleServerMessage(const QByteArray& block)
{
    // Decoded once against the message table: unknown words, words of the
    // other direction and wrong field counts are dropped there.
    const std::optional<proto::DecodedMessage> msg =
        proto::decodeCommand(std::string_view(block.constData(), size_t(block.size())), proto::Direction::ToClients);
    if (!msg)
        return;
    Fields f;
    for (const auto& field : msg->fields)
        f.push_back(text(field));
    const QString whole = text(msg->text);
    ChatPage* page = m_ctx.window->chatPage();

    using proto::Command;
    switch (msg->id) {
    case Command::FirstFetch:
        firstFetch(f);
        break;
    case Command::SongStarted:
        songStarted(f);
        break;
    case Command::RandomSong:
        randomSong(f);
        break;
    case Command::LyricChanged:
        lyricChanged(whole);
        break;
    case Command::SongProgress:
        progress(whole);
        break;
    case Command::SongTime:
        page->timeText->setText(whole);
        break;
    case Command::OnlineUsers:
        onlineUsers(whole);
        break;
    case Command::QueuedSongs:
        queuedSongs(whole);
        break;
    case Command::GroupNameAndCount:
        page->groupName->setText(f[0] + QStringLiteral("（") + f[1] + QStringLiteral("）"));
        break;
    case Command::RequestInterval:
        m_ctx.RequestIntervalSeconds = int(LeadingNumber(whole));
        break;
    case Command::SkipButtonShown:
        page->skipButton->setVisible(whole == QString::fromUtf8(cmd::utf8::kTrue));
        break;
    case Command::SkipAllowed:
        page->skipButton->setVisible(true);
        statusAndLine(QStringLiteral("切歌功能已开启"), QStringLiteral("切歌功能已开启"));
        break;
    case Command::SkipForbidden:
        page->skipButton->setVisible(false);
        statusAndLine(QStringLiteral("切歌功能已禁止"), QStringLiteral("切歌功能已禁止"));
        break;
    case Command::RequestBanned:
        setRequestControlsEnabled(false);
        statusAndLine(QStringLiteral("你已经被禁止点歌了！"), QStringLiteral("你已经被禁止点歌"));
        break;
    case Command::RequestNormal:
        setRequestControlsEnabled(true);
        statusAndLine(QStringLiteral("你已经可以正常点歌了！"), QStringLiteral("你已经可以正常点歌"));
        break;
    case Command::Unload:
        if (m_ctx.endNow)
            m_ctx.endNow();
        break;
    case Command::SkipNotice:
        statusAndLine(whole, whole);
        break;
    case Command::SongsRunningLow:
        m_ctx.playNotice(whole);
        break;
    case Command::WhoJoined:
        systemLine(whole + QStringLiteral(" 进入了聊天室"));
        break;
    case Command::WhoLeft:
        systemLine(whole + QStringLiteral(" 退出了聊天室"));
        break;
    case Command::ReceivedText:
        receivedText(f);
        break;
    case Command::ReceivedPicture: {
        QByteArray bytes = QByteArray::fromBase64(f[2].toLatin1());
        while (bytes.endsWith('\0'))
            bytes.chop(1);
        receivedPicture(f, MakeChatImage(bytes));
        break;
    }
    case Command::ReceivedPictureEmoticon:
        receivedPicture(f, ChatImage::fromUrl(f[2]));
        break;
    case Command::ReceivedEmoticon:
        receivedPicture(f, ChatImage::fromImage(BuiltinEmoticon(msg->emoticon)));
        break;
    default:
        // "在线人数" and "当前点歌列表": nothing.
        break;
    }
}

void MessageHandler::firstFetch(const Fields& f)
{
    m_ctx.window->chatPage()->songTitle->setText(f[1] + QStringLiteral("(") + f[0] + QStringLiteral(")"));
    showCover(ChatImage::fromCover(f[2]));
}

void MessageHandler::songStarted(const Fields& f)
{
    const ChatImage cover = ChatImage::fromCover(f[3]);
    startSong(f, cover,
              QStringLiteral("当前播放的歌曲来自 ") + f[0] + QStringLiteral(" 点播的 【") + f[1] +
                  QStringLiteral(" - ") + f[2] + QStringLiteral("】"),
              f[1], QStringLiteral("当前播放的歌曲来自 ") + f[0] + QStringLiteral(" 点播的 ") + f[1]);
}

void MessageHandler::randomSong(const Fields& f)
{
    startSong(f, ChatImage::fromUrl(f[3]), QStringLiteral("正在进行随机播放！请点播歌曲！"),
              f[1] + QStringLiteral("-") + f[2], QStringLiteral("当前播放的歌曲来自系统随机点播的") + f[1]);
}

void MessageHandler::startSong(const Fields& f, const ChatImage& cover, const QString& line, const QString& cardName,
                               const QString& notice)
{
    ChatPage* page = m_ctx.window->chatPage();
    const QString title = f[1] + QStringLiteral("-") + f[2];
    emit lyricLineChanged(title);
    page->lyricLine->setText(title);
    page->songTitle->setText(title + QStringLiteral(" (") + f[0] + QStringLiteral(")"));
    showCover(cover);
    systemLine(line);
    // The song card: the cover is both its avatar and its picture.
    m_ctx.chat->AddPictureMessage(cardName, cover, cover, false, 0, true);
    m_ctx.chat->ScrollToEnd();
    m_ctx.playNotice(notice);
}

void MessageHandler::lyricChanged(const QString& text)
{
    emit lyricLineChanged(text);
    m_ctx.window->chatPage()->lyricLine->setText(text);
}

void MessageHandler::progress(const QString& text)
{
    QFrame* bar = m_ctx.window->chatPage()->progressBar;
    bar->resize(std::max(int(LeadingNumber(text)), 0), bar->height());
}

void MessageHandler::onlineUsers(const QString& text)
{
    const QStringList names = BarPieces(TextBetween(text, QString::fromUtf8(cmd::utf8::kOnlineUsersOpen),
                                                    QString::fromUtf8(cmd::utf8::kOnlineUsersClose)));
    QTreeWidget* tree = m_ctx.window->chatPage()->onlineDrawer->users;
    tree->clear();
    auto* root = new QTreeWidgetItem(tree, {QStringLiteral("在线用户（%1）").arg(names.size())});
    for (const QString& name : names)
        new QTreeWidgetItem(root, {name});
    root->setExpanded(true);
}

void MessageHandler::queuedSongs(const QString& text)
{
    QListWidget* queue = m_ctx.window->chatPage()->settingsDrawer->queue;
    queue->clear();
    for (const QString& piece : BarPieces(text))
        queue->insertItem(0, piece);
}

void MessageHandler::receivedText(const Fields& f)
{
    const bool own = f[1] == m_ctx.nickname();
    m_ctx.chat->AddMessage(f[1], ChatImage::fromUrl(f[0]), f[2], 0, false, own, 0, !own);
    m_ctx.chat->ScrollToEnd();
    focusInput();
}

void MessageHandler::receivedPicture(const Fields& f, const ChatImage& picture)
{
    const bool own = f[1] == m_ctx.nickname();
    m_ctx.chat->AddPictureMessage(f[1], ChatImage::fromUrl(f[0]), picture, own, 0, !own);
    m_ctx.chat->ScrollToEnd();
    focusInput();
}

void MessageHandler::setRequestControlsEnabled(bool enabled)
{
    m_ctx.window->playlistPage()->songs->setEnabled(enabled);
    m_ctx.window->searchPage()->songs->setEnabled(enabled);
    m_ctx.window->searchPage()->searchBox->setEnabled(enabled);
    m_ctx.window->searchPage()->loadMore->setEnabled(enabled);
}

void MessageHandler::statusAndLine(const QString& status, const QString& line)
{
    m_ctx.window->searchPage()->status->setText(status);
    systemLine(line);
}

void MessageHandler::systemLine(const QString& text)
{
    m_ctx.chat->AddSystemLine(text, 0);
    m_ctx.chat->ScrollToEnd();
}

void MessageHandler::showCover(const ChatImage& cover)
{
    m_cover = cover;
    const QImage img = m_ctx.images->image(cover);
    m_ctx.window->chatPage()->cover->setPixmap(img.isNull() ? QPixmap() : QPixmap::fromImage(img));
}

void MessageHandler::focusInput()
{
    m_ctx.window->chatPage()->input->setFocus();
}

} // namespace lirune::client
