#pragma once
// The client program: its window, views and connection, StartClient and the
// two ways out (a close button, or the window's destruction).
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
    // A close button: asks `question`; on Yes saves pz.ini and ends at once.
    void ExitClient(const QString& question);
    // The close button's way out without the question: pz.ini, the features'
    // exit steps, then the process ends.
    void leave();
    // The window is being destroyed: e.ini, tray icon away, then quit.
    void onWindowDestroyed();

    ClientContext& context() { return m_ctx; }
    MainWindow* window() const { return m_ctx.window; }
    ChatView* chat() const { return m_ctx.chat; }
    ImageCache* images() const { return m_ctx.images; }
    TrayIcon* tray() const { return m_ctx.tray; }
    ConnectionController* connection() const { return m_connection; }
    WebTasks* web() const { return m_ctx.web; }

private:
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
