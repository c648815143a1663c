#pragma once
// The server's main window: the frame that lays out the settings, the log,
// the now-playing panel, the queue and the online-user list, and wires them
// to the core. Every control shows the core's state and acts through the
// operator interface; nothing here holds state of its own.
#include <QImage>
#include <QWidget>

#include "server/core/operator_actions.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTreeView;

namespace lirune::server {

class JoinPanel;
class QueueRulesDialog;
class NowPlayingPanel;
class ServerCore;
class SpeechDialog;
class TrayIcon;

class ServerWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShortHeight = 430;
    static constexpr int kTallHeight = 620;

    explicit ServerWindow(ServerCore* core, QWidget* parent = nullptr);
    ~ServerWindow() override;

    QSystemTrayIcon* trayIcon() const;
    QMenu* userMenu() const { return m_userMenu; }
    QMenu* trayMenu() const;
    QMenu* queueMenu() const { return m_queueMenu; }

    // The operator's commands on the selected row of the online-user list.
    void runUserCommand(const QString& action);
    // Toggles between the short and the tall window.
    void toggleHeight();
    // The tray icon's left click.
    void toggleVisible();

    // The speech window (opened by double-clicking the voice label).
    QDialog* speechWindow() const;
    void openSpeechWindow();
    // The "手机加入" panel: the guest page's address and its QR code.
    void showJoinAddress(const QString& url, const QImage& qrCode);
    void openJoinPanel();

    // Writes sys.ini, takes the tray icon away and ends the program.
    void exitServer();

    // Answer the exit question without a dialog (tests).
    void setExitAnswerForTesting(int answer) { m_exitAnswerForTesting = answer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QGroupBox* buildSettings();
    QGroupBox* buildQueue();
    void buildUsers();
    void buildTray();
    void bindSettings();
    void refreshSettings();
    void refreshRunning(bool running);
    void refreshCaptions();
    void appendLog(const QString& text);

    ServerCore* m_core;
    OperatorActions& m_actions;
    bool m_exiting = false;
    int m_exitAnswerForTesting = 0;

    QPlainTextEdit* m_log = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QLineEdit* m_interval = nullptr;
    QLineEdit* m_groupName = nullptr;
    QCheckBox* m_allowSkip = nullptr;
    QCheckBox* m_fairQueue = nullptr; // 公平排队选择框
    QCheckBox* m_voteSkip = nullptr;  // 投票切歌选择框
    QCheckBox* m_loudness = nullptr;  // 响度均衡选择框
    QCheckBox* m_randomPlay = nullptr;
    QComboBox* m_voice = nullptr;
    QComboBox* m_radioChannel = nullptr;
    QCheckBox* m_voiceSwitch = nullptr;
    QLabel* m_voiceLabel = nullptr;
    QLabel* m_ipLabel = nullptr;
    QPushButton* m_joinButton = nullptr;
    QPushButton* m_heightButton = nullptr;
    QGroupBox* m_settingsGroup = nullptr;

    NowPlayingPanel* m_nowPlaying = nullptr;
    QLabel* m_status = nullptr;
    QGroupBox* m_queueGroup = nullptr;
    QTreeView* m_queueList = nullptr;
    QMenu* m_queueMenu = nullptr;

    QGroupBox* m_usersGroup = nullptr;
    QTreeView* m_userList = nullptr;
    QMenu* m_userMenu = nullptr;

    SpeechDialog* m_speech = nullptr;
    JoinPanel* m_joinPanel = nullptr;
    QPushButton* m_rulesButton = nullptr; // 点歌规则按钮
    QueueRulesDialog* m_rulesDialog = nullptr;
    TrayIcon* m_tray = nullptr;
};

} // namespace lirune::server
