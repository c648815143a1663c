#include "client_app.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <csignal>

#include "avatar_circle.h"
#include "chat_page.h"
#include "chat_pictures.h"
#include "chat_view.h"
#include "client_features.h"
#include "client_settings.h"
#include "client_state.h"
#include "connection_controller.h"
#include "http.h"
#include "icons.h"
#include "main_window.h"
#include "message_handler.h"
#include "musicapi.h"
#include "outgoing.h"
#include "prompts.h"
#include "server_connection.h"
#include "settings_drawer.h"
#include "settings_keeper.h"
#include "single_instance_guard.h"
#include "slide_drawer.h"
#include "song_actions.h"
#include "tray_icon.h"
#include "unix_signal.h"
#include "update_description.h"
#include "web_tasks.h"

namespace lirune::client {

namespace {

const QString kClientVersion = QString::fromLatin1(update::ProductVersion);

} // namespace

ClientApp::ClientApp(ClientOptions options, std::unique_ptr<Prompts> prompts, Hooks hooks,
                     ChannelOptions channelOptions)
    : m_prompts(std::move(prompts)), m_window(std::make_unique<MainWindow>())
{
    m_ctx.options = std::move(options);
    m_ctx.prompts = m_prompts.get();
    m_ctx.window = m_window.get();
    m_ctx.endNow = std::move(hooks.endNow);
    m_ctx.quit = std::move(hooks.quit);
    m_ctx.leave = [this] { leave(); };
    m_ctx.hooks = &m_hooks;
    m_ctx.state = new ClientState(this);
    m_ctx.songs = new SongActions(this);
    m_ctx.web = new WebTasks(this);
    m_ctx.images = new ImageCache(qint64(m_ctx.options.imageCacheMegabytes) * 1024 * 1024, this);
    m_ctx.tray = new TrayIcon(this);
    m_keeper = new SettingsKeeper(m_ctx, this);
    m_ctx.settingsChanged = [this] { m_keeper->changed(); };
    if (auto* dialogs = dynamic_cast<DialogPrompts*>(m_prompts.get()))
        dialogs->setParent(m_window.get());

    // Initial contents of the controls, before any settings file is read.
    SettingsDrawer* drawer = m_window->chatPage()->settingsDrawer;
    ShowInitialSettings(m_ctx);
    // 标签1 shows the avatar address; the state holds it.
    connect(m_ctx.state, &ClientState::avatarUrlChanged, m_window->avatarUrlHolder(), &QLabel::setText);
    m_ctx.state->setDefaultAvatar(m_ctx.options.effectiveDefaultAvatar());
    m_ctx.showAvatar = [this](const QString& url) { showAvatar(url); };
    m_window->avatarBox()->setPixmap(QPixmap::fromImage(PaintDefaultAvatar(65)));

    // Pictures come over HTTP on the cache's workers; covers from the music
    // catalogue of the server in the address box (or the configured one).
    m_ctx.images->setFetcher([](const QString& url) {
        const Bytes bytes = HttpGetBytes(url.toStdString());
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    });
    auto catalogue = m_catalogue;
    m_ctx.images->setCoverFetcher([catalogue](const QString& songId) {
        const Bytes bytes = MusicApi(catalogue->get()).GetSongCover(songId.toStdString());
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    });
    m_catalogue->set(m_ctx.options.catalogueFor(drawer->address->text()).toStdString());
    connect(drawer->address, &QLineEdit::textChanged, this,
            [this](const QString& address) { m_catalogue->set(m_ctx.options.catalogueFor(address).toStdString()); });

    m_ctx.chat = new ChatView(m_ctx.images);
    m_connection = new ConnectionController(m_ctx, channelOptions, this);
    m_ctx.connection = m_connection;

    connect(drawer->nickname, &QLineEdit::textChanged, this, &ClientApp::onNicknameChanged);
    m_window->nameLabel()->setText(drawer->nickname->text());
    connect(drawer->popups, &QCheckBox::clicked, m_ctx.state, &ClientState::setPopups);
    // "卸载": the operator has removed this user.
    connect(m_connection->handler(), &MessageHandler::unloadRequested, this, &ClientApp::onKicked);
    // A desktop logout asks the session's programs to save their data; the
    // settings are already on disk unless a change is still coalescing.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, m_keeper, &SettingsKeeper::flush);
        connect(gui, &QCoreApplication::aboutToQuit, m_keeper, [this] {
            if (!m_exiting)
                m_keeper->flush();
        });
    }
    connect(m_window.get(), &MainWindow::closeRequested, this, &ClientApp::ExitClient);
    connect(m_window.get(), &MainWindow::windowClosing, this, &ClientApp::onWindowDestroyed);
    connect(m_ctx.tray, &TrayIcon::clicked, m_window.get(), &MainWindow::toggleFromTray);
    connect(m_ctx.images, &ImageCache::imageSettled, this, &ClientApp::onAvatarSettled);
    connect(m_ctx.chat, &ChatView::pressed, m_window.get(), &MainWindow::DismissOverlays);

    addFrameSteps();
    InstallClientFeatures(m_ctx, this);
}

ClientApp::~ClientApp()
{
    // Web workers and the connection's threads go before the views they post to.
    delete m_ctx.web;
    m_ctx.web = nullptr;
    delete m_connection;
    m_connection = nullptr;
    if (!m_ctx.chat->parent())
        delete m_ctx.chat; // never placed: start-up was refused
}

void ClientApp::setImageFetcher(ImageCache::Fetcher fetcher)
{
    m_ctx.images->setFetcher(std::move(fetcher));
}

void ClientApp::setCoverFetcher(ImageCache::CoverFetcher fetcher)
{
    m_ctx.images->setCoverFetcher(std::move(fetcher));
}

void ClientApp::addFrameSteps()
{
    ClientHooks& hooks = m_hooks;
    hooks.onStart(StartStep::VersionLabels, [this] {
        m_window->versionLabel()->setText(QStringLiteral("lirune-client\r\nV") + kClientVersion);
        const QString versionLine = QStringLiteral("lirune-client V") + kClientVersion;
        m_window->chatPage()->settingsDrawer->status->setText(versionLine);
        m_window->findChild<QLabel*>(QStringLiteral("透明标签1"))->setText(versionLine);
    });
    // The tray icon from the window's icon, then the picture of 图片框3.
    hooks.onStart(StartStep::TrayIcon, [this] {
        const QIcon appIcon(QPixmap::fromImage(AppImage(64, 64)));
        m_window->setWindowIcon(appIcon);
        m_ctx.tray->add(m_window->windowIcon(), QStringLiteral("Lirune软件"));
        m_ctx.tray->setImage(QIcon(m_window->trayPicture()->pixmap()));
    });
    // The settings drawer starts open.
    hooks.onStart(StartStep::SettingsDrawer,
                  [this] { m_window->chatPage()->settingsSlider->jumpTo(SlideDrawer::kOpenX); });
    // The chat view fills 聊天框; clicks on a name or a bubble copy it.
    hooks.onStart(StartStep::ChatView, [this] {
        QWidget* area = m_window->chatPage()->chatArea;
        m_ctx.chat->Create(area, 0, 0, area->width(), area->height(), 0, true);
        m_ctx.chat->SetNicknameClickHandler([this](int row) { copyToClipboard(m_ctx.chat->GetItemNickname(row)); });
        m_ctx.chat->SetContentClickHandler([this](int row) { copyToClipboard(m_ctx.chat->GetItemText(row)); });
    });
    // pz.ini, its switches included; from then on every change is saved.
    hooks.onStart(StartStep::ClientSettings, [this] { LoadClientSettings(m_ctx); });
    hooks.onStart(StartStep::SettingsWatch, [this] { m_keeper->watch(); });
    hooks.onStart(StartStep::AutoConnect, [this] {
        if (m_window->chatPage()->settingsDrawer->autoConnect->isChecked())
            m_connection->ConnectToServer(true);
    });
}

bool ClientApp::StartClient()
{
    // 1. One client at a time.
    m_guard = std::make_unique<SingleInstanceGuard>(m_ctx.options.runtimeDir);
    if (!m_guard->acquire()) {
        m_prompts->message(QString(), QStringLiteral("客户端已打开！请勿重复打开！"), Prompts::Icon::None, [this] {
            if (m_ctx.endNow)
                m_ctx.endNow();
        });
        return false;
    }
    // Every further step, the features' included, in step order.
    m_hooks.runStart();
    return true;
}

void ClientApp::ExitClient(const QString& question)
{
    if (m_exiting)
        return;
    m_prompts->askYesNo(QString(), question, [this](bool yes) {
        if (yes)
            leave();
    });
}

bool ClientApp::beginExit(ExitPath path)
{
    if (m_exiting)
        return false;
    m_exiting = true;
    m_keeper->flush();
    m_hooks.runExit(path);
    return true;
}

void ClientApp::leave()
{
    if (!beginExit(ExitPath::CloseButton))
        return;
    if (m_ctx.endNow)
        m_ctx.endNow();
}

void ClientApp::onWindowDestroyed()
{
    if (!beginExit(ExitPath::WindowDestroyed))
        return;
    m_ctx.tray->remove();
    if (m_ctx.quit)
        m_ctx.quit();
}

void ClientApp::catchExitSignals()
{
    auto* exitSignals = new UnixSignal({SIGTERM, SIGINT, SIGHUP}, this);
    connect(exitSignals, &UnixSignal::raised, this, &ClientApp::onWindowDestroyed);
}

void ClientApp::onKicked()
{
    // Saved before the notice: the process may yet be ended while it shows.
    // It ends at once, as through a close button, whose exit steps run.
    if (!beginExit(ExitPath::CloseButton))
        return;
    m_prompts->notice(QString(), QStringLiteral("你已被管理员移出聊天室"), kKickNoticeMs, [this] {
        if (m_ctx.endNow)
            m_ctx.endNow();
    });
}

void ClientApp::onNicknameChanged(const QString& nickname)
{
    m_window->nameLabel()->setText(nickname);
    // Sent on every change; without a connection it fails quietly.
    m_connection->connection()->send(proto::nameChange(nickname.toStdString()));
}

void ClientApp::showAvatar(const QString& url)
{
    m_avatar = ChatImage::fromUrl(url);
    const QImage img = m_ctx.images->image(m_avatar);
    // Until the picture is at hand (or when it cannot be had) the box is empty.
    m_window->avatarBox()->setPixmap(img.isNull() ? QPixmap() : QPixmap::fromImage(img));
    MakeAvatarCircular(m_window->avatarBox());
}

void ClientApp::onAvatarSettled(const QString& key)
{
    if (!m_avatar.isNull() && key == m_avatar.key())
        showAvatar(m_avatar.reference());
}

void ClientApp::copyToClipboard(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace lirune::client
