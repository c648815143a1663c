#pragma once
// The start-up and exit steps of the client in one ordered list.
//
// StartClient runs numbered steps 1 to 22 (ClientApp owns the frame's own
// steps: 1 single instance, 5 version labels, 6 tray, 11 settings drawer,
// 13 chat view, 15-17 pz.ini, 20 round avatar, 21 auto-connect). A feature
// controller adds its own at the step number where it belongs, from its
// constructor, instead of growing ClientApp:
//
//   ctx.hooks->onStart(StartStep::PlaylistFirstPage, [this] { LoadPlaylistPage(...); });
//   ctx.hooks->onExit(ExitPath::CloseButton, [this] { saveHistory(); });
//
// Steps of the same number run in the order they were added. Exit steps run
// on the path the user leaves by: a confirmed close button or the operator's
// kick (the process ends at once) or the window's destruction, a signal or a
// logout (the event loop ends); pz.ini and e.ini are written before either.
#include <functional>
#include <vector>

namespace lirune::client {

// The numbers of the start-up steps, in the order they run.
namespace StartStep {
inline constexpr int SingleInstance = 1;
inline constexpr int UpdateCheck = 3;
inline constexpr int PlaylistFirstPage = 4; // asked at 15, once pz.ini names the server
inline constexpr int VersionLabels = 5;
inline constexpr int TrayIcon = 6;
inline constexpr int FirstLoadFlags = 7; // first-request flag, DialectCode
inline constexpr int ListThemes = 8;
inline constexpr int LyricFontSettings = 9; // gcsz.ini
inline constexpr int SettingsDrawer = 11;
inline constexpr int LyricsWindow = 12;
inline constexpr int ChatView = 13;
inline constexpr int AdminMessage = 14;
inline constexpr int ClientSettings = 15; // pz.ini, then 17: its switches
inline constexpr int SettingsSwitches = 17;
inline constexpr int RequestHistory = 18; // dgjl.ini
inline constexpr int SettingsWatch = 19;  // pz.ini and e.ini follow every change from here
inline constexpr int RoundAvatar = 20;
inline constexpr int AutoConnect = 21;
inline constexpr int EmoticonButtons = 22;
} // namespace StartStep

enum class ExitPath {
    CloseButton,     // confirmed "你是否退出？" / "是否退出客户端？", or the kick
    WindowDestroyed, // the system closed the window, or SIGTERM/SIGINT/SIGHUP
};

class ClientHooks {
public:
    void onStart(int step, std::function<void()> action);
    void onExit(ExitPath path, std::function<void()> action);

    // Every start-up step in step order (stable within a step).
    void runStart() const;
    void runExit(ExitPath path) const;

    // The step numbers in the order runStart would run them (tests).
    std::vector<int> startOrder() const;

private:
    struct Step {
        int number;
        std::function<void()> action;
    };
    std::vector<Step> m_start;
    std::vector<std::pair<ExitPath, std::function<void()>>> m_exit;
};

} // namespace lirune::client
