/*
 * Turns what the user does on the chat page and the personal page into messages sent over the
 * server connection: button clicks, Enter and F1 in the input box, pastes, drops and the emoticon
 * panel. Pictures go through the picture worker, which fits them, and leave in sendFitted. The
 * picture-emoticon search runs as a web task whose result lands in m_searchedUrl and enables the
 * send button. The event filter that wireWidgets installs routes keys, drags and focus changes,
 * while the constructor's start hooks fill the emoticon icons and reset the dialect. InstallChat
 * creates this controller together with its two sibling objects.
 */
#include "chat_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>

#include "bubble_actions.h"
#include "builtin_emoticons.h"
#include "chat_page.h"
#include "client_context.h"
#include "chat_reactions.h"
#include "client_features.h"
#include "client_hooks.h"
#include "client_state.h"
#include "commands.h"
#include "common/tables/voice_table.h"
#include "connection_controller.h"
#include "http.h"
#include "http_limits.h"
#include "main_window.h"
#include "outgoing.h"
#include "personal_page.h"
#include "picture_reading.h"
#include "picture_work.h"
#include "prompts.h"
#include "regex_matcher.h"
#include "server_connection.h"
#include "settings_drawer.h"
#include "voice_cooldown.h"
#include "web_tasks.h"
#include "widget_factory.h"

namespace lirune::client {

namespace {

// The preview box is 156 px: a larger emoticon is decoded no larger.
constexpr int kPreviewSide = 312;

// The outcome of a search: the chosen picture address, which is empty when none was found, and its
// decoded preview, which is null when nothing could be fetched or read.
struct SearchResult {
    QString url;
    QImage preview;
};

std::string utf8(const QString& text)
{
    // QString::toStdString yields UTF-8 bytes.
    return text.toStdString();
}

bool isEnter(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// The local picture files a drag carries.
QStringList pictureFiles(const QMimeData* mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    // Every local file counts, whatever its type, and remote URLs are ignored; a file that is not
    // a picture is refused later by the fitting step, with its message.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

} // namespace

ChatController::ChatController(ClientContext& ctx, QObject* parent)
    : QObject(parent), m_ctx(ctx), m_cooldown(new VoiceCooldown(ctx.window->personalPage()->voiceSend, this))
{
    m_pickFile = [this] {
        return QFileDialog::getOpenFileName(m_ctx.window, QString(), QString(),
                                            QStringLiteral("图片文件(*.jpg *.jpeg *.png)"));
    };
    wireWidgets();
    // At the FirstLoadFlags start step the dialect falls back to the first entry of
    // kClientDialects, the same as the member's initial value.
    m_ctx.hooks->onStart(StartStep::FirstLoadFlags,
                         [this] { m_dialectCode = QString::fromUtf8(kClientDialects.front().code); });
    // Each emoticon button shows its picture (normal, hover and pressed alike).
    m_ctx.hooks->onStart(StartStep::EmoticonButtons, [this] {
        ChatPage* page = m_ctx.window->chatPage();
        // Buttons are numbered from 1, as in SendEmoticon, but stored from index 0.
        for (int n = 1; n <= cmd::kEmoticonCount; ++n)
            page->emoticonButtons[n - 1]->setIcon(QIcon(QPixmap::fromImage(BuiltinEmoticon(n))));
    });
}

void ChatController::wireWidgets()
{
    ChatPage* page = m_ctx.window->chatPage();
    PersonalPage* personal = m_ctx.window->personalPage();
    connect(page->sendButton, &QPushButton::clicked, this, &ChatController::SendChatText);
    connect(page->emoticonButton, &QToolButton::clicked, this,
            [page] { page->emoticonPanel->setVisible(!page->emoticonPanel->isVisible()); });
    connect(page->pictureButton, &QToolButton::clicked, this, &ChatController::SendPicture);
    for (int n = 1; n <= cmd::kEmoticonCount; ++n)
        connect(page->emoticonButtons[n - 1], &QToolButton::clicked, this, [this, n] { SendEmoticon(n); });
    // The search button is looked up by object name inside the panel; findChild returns null when
    // no child has that name.
    auto* searchButton = page->emoticonPanel->findChild<QPushButton*>(QStringLiteral("按钮_搜索图片"));
    connect(searchButton, &QPushButton::clicked, this, &ChatController::SearchPictureEmoticon);
    connect(page->emoticonSearch, &QLineEdit::returnPressed, this, &ChatController::SearchPictureEmoticon);
    connect(page->emoticonSend, &QPushButton::clicked, this, &ChatController::SendPictureEmoticon);
    connect(personal->voiceSend, &QPushButton::clicked, this, &ChatController::SendVoiceBroadcast);
    // The index is checked against the table before use, so -1 or an index past the end leaves the
    // dialect code unchanged.
    connect(personal->dialect, &QComboBox::activated, this, [this](int item) {
        if (item >= 0 && item < int(kClientDialects.size()))
            m_dialectCode = QString::fromUtf8(kClientDialects[size_t(item)].code);
    });

    page->input->installEventFilter(this);
    // For a QPlainTextEdit, drags and drops arrive at the viewport rather than the edit itself, so
    // both are watched: the edit for keys and the viewport for drops.
    page->input->viewport()->installEventFilter(this);
    personal->addressee->installEventFilter(this);
    personal->words->installEventFilter(this);
    // A picture file dropped anywhere on the chat page is sent.
    page->setAcceptDrops(true);
    page->installEventFilter(this);
}

bool ChatController::send(const PackedBlock& message)
{
    // Returns what the connection's send reports; callers treat false as a failed send.
    return m_ctx.connection->connection()->send(message);
}

void ChatController::reportFailure()
{
    m_ctx.prompts->message(QStringLiteral("错误！"), QStringLiteral("发送失败！"), Prompts::Icon::Error);
}

void ChatController::hideEmoticonPanel()
{
    QWidget* panel = m_ctx.window->chatPage()->emoticonPanel;
    if (panel->isVisible())
        panel->hide();
}

void ChatController::SendChatText()
{
    QPlainTextEdit* input = m_ctx.window->chatPage()->input;
    const QString text = input->toPlainText();
    // An empty box only gets the focus back, and no message is sent.
    if (text.isEmpty()) {
        input->setFocus();
        return;
    }
    // On failure the text stays in the box, because clear is reached only after a successful send.
    if (!send(proto::sendText(utf8(m_ctx.state->avatarUrl()), utf8(m_ctx.nickname()), utf8(text)))) {
        reportFailure();
        return;
    }
    input->clear();
    input->setFocus();
}

void ChatController::SendAnonymousText()
{
    QPlainTextEdit* input = m_ctx.window->chatPage()->input;
    // Unlike SendChatText there is no emptiness check; the avatar comes from the options for the
    // current server address, under the fixed name 神秘人.
    if (!send(proto::sendText(utf8(m_ctx.options.anonymousAvatarFor(m_ctx.serverAddress())), "神秘人",
                              utf8(input->toPlainText())))) {
        reportFailure();
        return;
    }
    input->clear();
    input->setFocus();
}

void ChatController::SendEmoticon(int n)
{
    // Numbers outside 1 to kEmoticonCount are ignored.
    if (n < 1 || n > cmd::kEmoticonCount)
        return;
    if (!send(proto::emoticon(n, utf8(m_ctx.state->avatarUrl()), utf8(m_ctx.nickname())))) {
        reportFailure();
        return;
    }
    // After a failed send the panel stays open.
    hideEmoticonPanel();
}

void ChatController::SendPicture()
{
    // The panel closes before the dialog opens, whether or not a file is then chosen.
    hideEmoticonPanel();
    const QString path = m_pickFile ? m_pickFile() : QString();
    if (path.isEmpty())
        return;
    sendPictureFile(path);
}

// Reading, scaling and re-encoding a photo takes a while: it happens on the
// picture worker, and the message goes out when it is ready.
void ChatController::sendPictureFile(const QString& path)
{
    RunPictureWork<FittedPicture>(
        this, [path] { return FitChatPictureFile(path); }, [this](FittedPicture p) { sendFitted(p); });
}

void ChatController::sendPictureImage(const QImage& image)
{
    RunPictureWork<FittedPicture>(
        this, [image] { return FitChatPicture(image); }, [this](FittedPicture p) { sendFitted(p); });
}

void ChatController::sendFitted(const FittedPicture& picture)
{
    // Empty bytes mean the fitting step refused the picture; its own message, either not a picture
    // or too large, is shown, and pictureEnded reports false.
    if (picture.bytes.isEmpty()) {
        m_ctx.prompts->message(QStringLiteral("错误！"), picture.error, Prompts::Icon::Error);
        emit pictureEnded(false);
        return;
    }
    const bool sent = send(proto::sendPicture(utf8(m_ctx.state->avatarUrl()), utf8(m_ctx.nickname()),
                                              picture.bytes.toBase64().toStdString()));
    if (!sent)
        reportFailure();
    emit pictureEnded(sent);
}

QString ChatController::emoticonSearchBase(const ClientContext& ctx)
{
    return ctx.options.emoticonSearchFor(ctx.serverAddress());
}

void ChatController::SearchPictureEmoticon()
{
    ChatPage* page = m_ctx.window->chatPage();
    // The keyword is percent-encoded so that what was typed cannot change the
    // address itself ("&", "#", spaces).
    const std::string url = (emoticonSearchBase(m_ctx) + QStringLiteral("/search?keyword=") +
                             QString::fromLatin1(QUrl::toPercentEncoding(page->emoticonSearch->text())))
                                .toStdString();
    // The first lambda does the network work and captures only the copied url, touching no widget;
    // the second applies its result to the page, with this object as context.
    m_ctx.web->run<SearchResult>(
        QStringLiteral("emoticon-search"), WebTasks::kPage,
        [url](WebJob&) {
            SearchResult result;
            // Fetches the search page; each match of the pattern is one candidate address.
            const Bytes pageText = HttpRequest(url);
            RegexMatcher matcher;
            if (matcher.Search("data-backup=#引号(.*?)#引号", pageText, false, false, true, true)) {
                // One match is picked at random: bounded(n) gives 0 to n-1, so with 5 matches k
                // runs from 1 to 5, because matches are counted from 1 here; capture group 1 holds
                // the address.
                const int k = 1 + int(QRandomGenerator::global()->bounded(quint32(matcher.MatchCount())));
                result.url = QString::fromStdString(matcher.SubMatchText(k, 1));
            }
            if (!result.url.isEmpty()) {
                // The picture download gets no deadline of its own and the byte cap of
                // WebTasks::kPicture, for this block only.
                ScopedHttpLimits picture(HttpLimits{HttpLimits::Clock::time_point::max(), WebTasks::kPicture.maxBytes});
                const Bytes bytes = HttpRequest(result.url.toStdString());
                // The picture is decoded no larger than kPreviewSide; a failed fetch or decode
                // leaves the preview null.
                result.preview =
                    ReadScaledPicture(QByteArray(bytes.data(), qsizetype(bytes.size())), kPreviewSide).image;
            }
            return result;
        },
        [this](SearchResult result) {
            ChatPage* page = m_ctx.window->chatPage();
            // The address is kept even when the preview failed, and the send button is enabled
            // exactly when there is an address.
            m_searchedUrl = result.url;
            page->emoticonPreview->setPixmap(result.preview.isNull() ? QPixmap() : QPixmap::fromImage(result.preview));
            page->emoticonSend->setEnabled(!m_searchedUrl.isEmpty());
            emit searchEnded();
        },
        this);
}

void ChatController::SendPictureEmoticon()
{
    // Sends the address of the last search result, not the picture's bytes.
    if (!send(proto::sendPictureEmoticon(utf8(m_ctx.state->avatarUrl()), utf8(m_ctx.nickname()), utf8(m_searchedUrl)))) {
        reportFailure();
        return;
    }
    hideEmoticonPanel();
}

void ChatController::SendVoiceBroadcast()
{
    PersonalPage* personal = m_ctx.window->personalPage();
    // For a name label A, an addressee B and the words C, the spoken text is A想对B说，C, voiced in
    // the dialect picked on the personal page.
    const QString spoken = m_ctx.window->nameLabel()->text() + QStringLiteral("想对") + personal->addressee->text() +
                           QStringLiteral("说，") + personal->words->text();
    // The result is not reported; the rest starts either way.
    send(proto::voiceBroadcast(utf8(spoken), utf8(m_dialectCode)));
    // The cooldown starts whether or not the send succeeded.
    m_cooldown->start();
}

bool ChatController::dropPictures(QEvent* event)
{
    // Enter and move events must be accepted for the drop to be delivered; returning false when no
    // local file is carried leaves the event to the watched widget.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDropEvent*>(event);
        if (pictureFiles(drag->mimeData()).isEmpty())
            return false;
        drag->acceptProposedAction();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = pictureFiles(drop->mimeData());
        if (files.isEmpty())
            return false;
        drop->acceptProposedAction();
        // Each dropped file is fitted and sent on its own, so one refused file does not stop the
        // others.
        for (const QString& file : files)
            sendPictureFile(file);
        return true;
    }
    return false;
}

bool ChatController::eventFilter(QObject* watched, QEvent* event)
{
    ChatPage* page = m_ctx.window->chatPage();
    PersonalPage* personal = m_ctx.window->personalPage();
    // On the page and on the input's viewport only drag events are taken, and everything else
    // passes through untouched.
    if (watched == page || watched == page->input->viewport())
        return dropPictures(event);

    if (watched == page->input && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift+Enter falls through, so the edit inserts a line break; returning true below keeps
        // plain Enter from inserting one as well.
        if (isEnter(key) && !(key->modifiers() & Qt::ShiftModifier)) {
            SendChatText();
            page->input->moveCursor(QTextCursor::Start);
            return true;
        }
        if (key->key() == Qt::Key_F1) {
            SendAnonymousText();
            page->input->moveCursor(QTextCursor::Start);
            return true;
        }
        // An image on the clipboard wins over files, and of several files only the first is sent.
        // Clipboard content with neither falls through to the edit's own paste, so text pastes as
        // usual.
        if (key->matches(QKeySequence::Paste)) {
            const QMimeData* mime = QApplication::clipboard()->mimeData();
            if (mime && mime->hasImage()) {
                sendPictureImage(qvariant_cast<QImage>(mime->imageData()));
                return true;
            }
            if (const QStringList files = pictureFiles(mime); !files.isEmpty()) {
                sendPictureFile(files.first());
                return true;
            }
        }
        return false;
    }
    // The two voice boxes empty themselves each time the user enters them.
    if ((watched == personal->addressee || watched == personal->words) && event->type() == QEvent::FocusIn &&
        EnteredByUser(event))
        static_cast<QLineEdit*>(watched)->clear();
    return false;
}

void InstallChat(ClientContext& ctx, QObject* owner)
{
    // The three objects are owned by owner through the QObject parent and are kept nowhere else
    // here.
    new ChatController(ctx, owner);
    new ChatReactions(ctx, owner);
    new BubbleActions(ctx, owner);
}

} // namespace lirune::client
