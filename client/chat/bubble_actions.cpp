/*
 * Turns right clicks and double clicks on chat bubbles, reported by ChatView signals, into actions
 * on the row they name. A right click builds a fresh menu whose single entry copies the row's text
 * or saves its picture. Saving and opening both ask the image cache for the original bytes and
 * finish in its callback, so a save's outcome arrives later as pictureSaved. One menu and one
 * picture viewer are held at a time, through QPointer, so that Qt's own deletions leave them null.
 */
#include "bubble_actions.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>

#include "chat_view.h"
#include "client_context.h"
#include "image_cache.h"
#include "main_window.h"
#include "picture_viewer.h"
#include "prompts.h"

namespace lirune::client {

namespace {

// The file suffix of picture bytes, from what they are.
QString pictureSuffix(const QByteArray& bytes)
{
    // QImageReader::imageFormat sniffs the content, so the buffer must be open for reading; for
    // example, PNG bytes give "png" and hence ".png", "jpeg" is shortened to ".jpg", and
    // unrecognised bytes fall back to ".png".
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format == "jpeg")
        return QStringLiteral(".jpg");
    return format.isEmpty() ? QStringLiteral(".png") : QLatin1Char('.') + QString::fromLatin1(format);
}

} // namespace

BubbleActions::BubbleActions(ClientContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx)
{
    m_pickSavePath = [this](const QString& suggested) {
        return QFileDialog::getSaveFileName(m_ctx.window, QStringLiteral("保存图片"), suggested,
                                            QStringLiteral("图片文件(*.jpg *.jpeg *.png *.gif *.bmp)"));
    };
    connect(m_ctx.chat, &ChatView::bubbleMenuRequested, this, [this](int row, const QPoint& at) {
        if (QMenu* menu = menuFor(row))
            menu->popup(at);
    });
    connect(m_ctx.chat, &ChatView::pictureActivated, this, &BubbleActions::openPicture);
}

QMenu* BubbleActions::menuFor(int row)
{
    // Rows outside the view get no menu, so nothing pops up for them.
    if (row < 0 || row >= m_ctx.chat->ItemCount())
        return nullptr;
    // The previous menu goes first; if it has already closed, WA_DeleteOnClose has deleted it and
    // the QPointer is null, making this delete a no-op.
    delete m_menu;
    m_menu = new QMenu(m_ctx.chat);
    m_menu->setObjectName(QStringLiteral("聊天气泡菜单"));
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    const ChatItem item = m_ctx.chat->GetItem(row);
    if (item.kind == ChatItemKind::Picture)
        connect(m_menu->addAction(QStringLiteral("保存图片")), &QAction::triggered, this,
                [this, row] { savePicture(row); });
    else
        connect(m_menu->addAction(QStringLiteral("复制")), &QAction::triggered, this, [this, row] { copyText(row); });
    return m_menu;
}

void BubbleActions::copyText(int row)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_ctx.chat->GetItemText(row));
}

void BubbleActions::savePicture(int row)
{
    const ChatItem item = m_ctx.chat->GetItem(row);
    if (item.kind != ChatItemKind::Picture)
        return;
    // Empty bytes mean the original could not be had. Every path ends in exactly one pictureSaved,
    // which is empty unless the file was fully written.
    m_ctx.images->original(item.picture, this, [this](QByteArray bytes) {
        if (bytes.isEmpty()) {
            m_ctx.prompts->message(QStringLiteral("错误！"), QStringLiteral("图片无法保存！"), Prompts::Icon::Error);
            emit pictureSaved({});
            return;
        }
        const QString path = m_pickSavePath ? m_pickSavePath(QStringLiteral("图片") + pictureSuffix(bytes)) : QString();
        if (path.isEmpty()) {
            emit pictureSaved({});
            return;
        }
        QFile file(path);
        // A short write counts as a failure, so a partly written file is reported as not saved.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            m_ctx.prompts->message(QStringLiteral("错误！"), QStringLiteral("图片无法保存！"), Prompts::Icon::Error);
            emit pictureSaved({});
            return;
        }
        emit pictureSaved(path);
    });
}

void BubbleActions::openPicture(int row)
{
    const ChatItem item = m_ctx.chat->GetItem(row);
    if (item.kind != ChatItemKind::Picture || item.picture.isNull())
        return;
    if (!m_viewer)
        m_viewer = new PictureViewer(m_ctx.window);
    m_viewer->show();
    m_viewer->raise();
    m_viewer->activateWindow();
    // The callback holds its own QPointer copy, so bytes that arrive after the viewer is destroyed
    // are dropped.
    m_ctx.images->original(item.picture, m_viewer, [viewer = m_viewer](QByteArray bytes) {
        if (viewer)
            viewer->showPicture(bytes);
    });
}

} // namespace lirune::client
