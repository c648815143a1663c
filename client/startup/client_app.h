#pragma once
// The client program: its window, views and connection, StartClient and the
// ways out (a close button or the kick end the process at once; the window's
// destruction, a signal or a logout end the event loop). Every way out saves
// the settings first.
#include <QObject>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "channel_event.h"
#include "client_context.h"
#include "client_hooks.h"
#include "image_cache.h"

namespace lirune::client {

class ConnectionController;
class SingleInstanceGuard;
class SettingsKeeper;

class ClientApp : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Ends the process at once (close button path, "卸载").
        std::function<void()> endNow;
        // Ends the event loop (window destroyed by the system).
        std::function<void()> quit;
    };

    ClientApp(ClientOptions options, std::unique_ptr<Prompts> prompts, Hooks hooks, ChannelOptions channelOptions = {});
    ~ClientApp() override;

    // The picture sources; set before StartClient.
    void setImageFetcher(ImageCache::Fetcher fetcher);
    void setCoverFetcher(ImageCache::CoverFetcher fetcher);

    // Runs the start-up steps. False when another client is running: the
    // refusal is shown and the process ends once it is closed.
    bool StartClient();
    // A close button: asks `question`; on Yes saves the settings and ends
    // at once.
    void ExitClient(const QString& question);
    // The close button's way out without the question: pz.ini and e.ini, the
    // features' exit steps, then the process ends.
    void leave();
    // The window is being destroyed (the system's close, Alt+F4), or the
    // process was asked to end: pz.ini and e.ini, tray icon away, then the
    // event loop ends.
    void onWindowDestroyed();
    // SIGTERM, SIGINT and SIGHUP end the client as the window's destruction
    // does, through the event loop. Once per process (main).
    void catchExitSignals();
    // The operator's kick ("卸载"): the settings are saved, the user is told
    // in a box that closes itself, then the process ends.
    void onKicked();

    // How long the kick notice stays before the process ends.
    static constexpr int kKickNoticeMs = 3000;

    ClientContext& context() { return m_ctx; }
    MainWindow* window() const { return m_ctx.window; }
    ChatView* chat() const { return m_ctx.chat; }
    ImageCache* images() const { return m_ctx.images; }
    TrayIcon* tray() const { return m_ctx.tray; }
    ConnectionController* connection() const { return m_connection; }
    SettingsKeeper* settingsKeeper() const { return m_keeper; }
    WebTasks* web() const { return m_ctx.web; }

private:
    // The start of every way out, once: the settings written, the features'
    // exit steps run. False when a way out is already under way.
    bool beginExit(ExitPath path);
    void addFrameSteps();
    void onNicknameChanged(const QString& nickname);
    void showAvatar(const QString& url);
    void onAvatarSettled(const QString& key);
    void copyToClipboard(const QString& text);

    ClientContext m_ctx;
    ClientHooks m_hooks;
    std::unique_ptr<Prompts> m_prompts;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<SingleInstanceGuard> m_guard;
    ConnectionController* m_connection = nullptr;
    SettingsKeeper* m_keeper = nullptr;
    ChatImage m_avatar; // the picture 头像框 shows or waits for
    // The catalogue base the cover workers read; set on the GUI thread.
    struct SharedText {
        std::mutex mutex;
        std::string value;
        void set(std::string v)
        {
            std::lock_guard lock(mutex);
            value = std::move(v);
        }
        std::string get()
        {
            std::lock_guard lock(mutex);
            return value;
        }
    };
    std::shared_ptr<SharedText> m_catalogue = std::make_shared<SharedText>();
    bool m_exiting = false;
};

} // namespace lirune::client
