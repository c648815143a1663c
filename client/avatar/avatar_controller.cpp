/*
 * Changes the user's avatar through a small window. The new avatar can be a typed address, or a
 * local picture: the picture is cut square into a PNG on the picture worker and posted to the
 * catalogue, and the address the catalogue returns is then tried like a typed one. Every try goes
 * through tryAddress, which asks the shared ImageCache for the picture. If the cache has not
 * settled the picture yet, the address waits in m_pending until imageSettled arrives for its key;
 * accept or refuse then ends the try with changeEnded. Apart from this, while no avatar is chosen
 * and no fixed default is set, the default avatar follows the server address in the settings
 * drawer.
 */
#include "avatar_controller.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include "avatar_window.h"
#include "chat_page.h"
#include "client_context.h"
#include "client_features.h"
#include "client_state.h"
#include "http.h"
#include "image_cache.h"
#include "main_window.h"
#include "picture_reading.h"
#include "picture_work.h"
#include "prompts.h"
#include "search_page.h"
#include "settings_drawer.h"
#include "web_tasks.h"

namespace lirune::client {

namespace {

// Used for both x and y, so the window opens 166 px to the right of and below the main window's
// corner.
constexpr int kOffset = 166; // from the main window's top-left corner
// Files larger than 64 MiB are refused before any reading.
constexpr qint64 kMaxLocalFileBytes = 64 * 1024 * 1024;
constexpr int kReadSide = 512;

// What the upload worker hands back: the HTTP status and the trimmed response body.
struct Upload {
    int status = 0;
    QString address;
};

} // namespace

QByteArray SquareAvatarPng(const QImage& picture, int side)
{
    if (picture.isNull())
        return {};
    // Cuts the centred square, whose side is the shorter edge. For a 1920×1080 picture, x =
    // (1920−1080)/2 = 420 and y = 0, and the 1080 px square is then scaled to `side`.
    const int s = std::min(picture.width(), picture.height());
    const QImage square = picture.copy((picture.width() - s) / 2, (picture.height() - s) / 2, s, s)
                              .scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    square.save(&buffer, "PNG");
    return png;
}

AvatarController::AvatarController(ClientContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx)
{
    // These defaults are used unless a test replaces them through setFilePicker or setUrlOpener.
    m_pickFile = [this] {
        return QFileDialog::getOpenFileName(m_window, QString(), QString(),
                                            QStringLiteral("图片文件(*.jpg *.jpeg *.png)"));
    };
    m_openUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
    connect(m_ctx.window, &MainWindow::avatarDoubleClicked, this, &AvatarController::open);
    // Until the user chooses an avatar, the default one is the catalogue's of
    // the server being used, not of whatever server was the default once.
    connect(m_ctx.window->chatPage()->settingsDrawer->address, &QLineEdit::textChanged, this,
            &AvatarController::followServer);
    connect(m_ctx.images, &ImageCache::imageSettled, this, [this](const QString& key) {
        // A settle for any other key is ignored. std::exchange clears m_pending before accept or
        // refuse runs, so a later settle for the same key cannot end the try twice.
        if (m_pending.isEmpty() || key != ChatImage::fromUrl(m_pending).key())
            return;
        const QString address = std::exchange(m_pending, QString());
        // A picture that is still null after settling means the fetch gave nothing.
        if (m_ctx.images->image(ChatImage::fromUrl(address)).isNull())
            refuse(m_pendingFailure);
        else
            accept(address);
    });
}

void AvatarController::followServer(const QString& serverAddress)
{
    // Following stops once the user has chosen an avatar, or when a fixed defaultAvatarUrl is
    // configured.
    if (m_ctx.state->avatarChosen() || !m_ctx.options.defaultAvatarUrl.isEmpty())
        return;
    m_ctx.state->setDefaultAvatar(m_ctx.options.defaultAvatarFor(serverAddress));
}

void AvatarController::open()
{
    // The window is built once and then reused. The connections are made only here, so reopening
    // the window adds none. If the window is destroyed, the QPointer becomes null and the next
    // open builds a new one.
    if (!m_window) {
        m_window = new AvatarWindow(m_ctx.window);
        m_window->move(m_ctx.window->pos() + QPoint(kOffset, kOffset));
        // The link's visibility is set only when this option holds a value; otherwise the label
        // keeps its default.
        if (m_ctx.recommendedSiteShown)
            m_window->siteLink->setVisible(*m_ctx.recommendedSiteShown);
        connect(m_window->change, &QPushButton::clicked, this, &AvatarController::ChangeAvatar);
        connect(m_window->address, &QLineEdit::returnPressed, this, &AvatarController::ChangeAvatar);
        connect(m_window->localImage, &QPushButton::clicked, this, &AvatarController::chooseLocalPicture);
        connect(m_window, &AvatarWindow::siteLinkPressed, this,
                [this] { m_openUrl(m_ctx.options.avatarSiteFor(m_ctx.serverAddress())); });
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void AvatarController::ChangeAvatar()
{
    if (!m_window)
        return;
    tryAddress(m_window->address->text().trimmed(), QStringLiteral("头像地址无效！"));
}

void AvatarController::tryAddress(const QString& address, const QString& failure)
{
    const ChatImage picture = ChatImage::fromUrl(address);
    // An address that gives no ChatImage is refused at once, without any network request.
    if (picture.isNull()) {
        refuse(failure);
        return;
    }
    // The picture cache fetches it (off this thread, with its limits); the
    // answer comes through imageSettled, or at once when it is at hand.
    if (!m_ctx.images->image(picture).isNull()) {
        accept(address);
        return;
    }
    if (m_ctx.images->isSettled(picture)) { // tried a moment ago, and it gave nothing
        refuse(failure);
        return;
    }
    // A newer try replaces the waiting one. The older address's settle then fails the key match,
    // so only the latest try ends with changeEnded.
    m_pending = address;
    m_pendingFailure = failure;
}

void AvatarController::accept(const QString& address)
{
    m_ctx.state->chooseAvatar(address);
    if (m_ctx.showAvatar)
        m_ctx.showAvatar(address);
    m_ctx.window->searchPage()->status->setText(QStringLiteral("修改头像成功！"));
    emit changeEnded(true);
}

void AvatarController::refuse(const QString& text)
{
    m_ctx.prompts->message(QStringLiteral("错误！"), text, Prompts::Icon::Error);
    emit changeEnded(false);
}

void AvatarController::chooseLocalPicture()
{
    const QString path = m_pickFile ? m_pickFile() : QString();
    // A cancelled dialog gives an empty path, and then nothing happens and no changeEnded is sent.
    if (!path.isEmpty())
        uploadPicture(path);
}

QByteArray LocalAvatarPng(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened or is too large gives empty bytes, and so does a file that
    // decodes to no picture, through the null check in SquareAvatarPng.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxLocalFileBytes)
        return {};
    // Read at a size that keeps the centre square sharp at 128 px, whatever
    // the photo's own pixel count.
    return SquareAvatarPng(ReadScaledPicture(&file, kReadSide).image);
}

void AvatarController::uploadPicture(const QString& path)
{
    // The photo is cut and scaled on the picture worker, then sent by a web
    // worker: the window never waits for either.
    RunPictureWork<QByteArray>(
        this, [path] { return LocalAvatarPng(path); },
        [this](QByteArray png) {
            // Empty bytes cover all three cases: unreadable, too large or not a picture. All of
            // them get the same message.
            if (png.isEmpty()) {
                refuse(QStringLiteral("所选文件不是图片！"));
                return;
            }
            upload(png);
        });
}

void AvatarController::upload(const QByteArray& png)
{
    // The URL is built on this thread from the current server's catalogue before the job starts.
    // The worker gets only copies of the URL and the bytes.
    const std::string url =
        (m_ctx.options.catalogueFor(m_ctx.serverAddress()) + QStringLiteral("/avatar")).toStdString();
    m_ctx.web->run<Upload>(
        QStringLiteral("avatar-upload"), WebTasks::kPage,
        [url, png](WebJob&) {
            HttpRequestOptions o;
            o.url = url;
            o.method = HttpPost;
            o.postBytes.assign(png.constData(), size_t(png.size()));
            o.extraHeaders = "Content-Type: image/png";
            const Bytes body = HttpRequest(o);
            return Upload{o.statusCode, QString::fromStdString(body).trimmed()};
        },
        [this](Upload upload) {
            // The upload succeeds only with status 201 and a body that starts with "http"; that
            // body is then taken as the new address.
            if (upload.status != 201 || !upload.address.startsWith(QLatin1String("http"))) {
                refuse(QStringLiteral("头像上传失败！"));
                return;
            }
            if (m_window)
                m_window->address->setText(upload.address);
            // The uploaded address goes through the same cache check as a typed one, so
            // changeEnded(true) comes only after the picture actually loads.
            tryAddress(upload.address, QStringLiteral("头像上传失败！"));
        },
        this);
}

void InstallAvatar(ClientContext& ctx, QObject* owner)
{
    // The QObject parent `owner` owns the controller, so no pointer to it is kept.
    new AvatarController(ctx, owner);
}

} // namespace lirune::client
