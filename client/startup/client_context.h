#pragma once
// What the client's features share: the window and its views, the picture
// cache, the tray, the prompts and the few global values the features pass
// between them. Owned by ClientApp; everything here lives on the GUI thread.
#include <QString>
#include <functional>
#include <optional>

#include "client_options.h"

namespace lirune::client {

class MainWindow;
class ChatView;
class ImageCache;
class TrayIcon;
class Prompts;
class ClientHooks;
class WebTasks;
class ConnectionController;
class ClientState;
class SongActions;

struct ClientContext {
    ClientOptions options;
    MainWindow* window = nullptr;
    ChatView* chat = nullptr;
    ImageCache* images = nullptr;
    TrayIcon* tray = nullptr;
    Prompts* prompts = nullptr;
    // Where features add their start-up and exit steps (client_hooks.h).
    ClientHooks* hooks = nullptr;
    // Every web request of the client runs through this (web_tasks.h).
    WebTasks* web = nullptr;
    ConnectionController* connection = nullptr;
    // The values the features share: avatar, pop-up switch, request
    // interval and ban, connection state (client_state.h).
    ClientState* state = nullptr;
    // How the song features ask things of each other (song_actions.h).
    SongActions* songs = nullptr;

    // Whether the avatar window shows "推荐网站>>", as the update check read
    // it; unset until a check has said.
    std::optional<bool> recommendedSiteShown;
    // Shows the picture at an address in 头像框, cut round.
    std::function<void(const QString& url)> showAvatar;

    // Ends the process at once with code 0, saving nothing.
    std::function<void()> endNow;
    // Ends the event loop normally (window closed by the system).
    std::function<void()> quit;
    // Leaves as a confirmed close button does (pz.ini saved), without asking.
    std::function<void()> leave;
    // A value pz.ini or e.ini holds changed where no control announces it
    // (the group name label): both files are written shortly.
    std::function<void()> settingsChanged;

    // The text of the nickname box.
    QString nickname() const;
    // The server address in the settings drawer.
    QString serverAddress() const;
    // A tray notice titled "播放歌曲通知！" for 5 s, when notices are wanted.
    void playNotice(const QString& text) const;
};

} // namespace lirune::client
