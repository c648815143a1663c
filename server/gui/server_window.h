#pragma once
#include <QImage>
// The server's main window: settings, log, now playing, the queue and the
// online-user list, plus the tray icon. Every control reads and writes the
// core; nothing here holds state of its own.
#include <QWidget>

class QCheckBox;
class QDialog;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSystemTrayIcon;
class QTreeView;

namespace lirune::server {

class ServerCore;

class ServerWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShortHeight = 430;
    static constexpr int kTallHeight = 620;

    explicit ServerWindow(ServerCore* core, QWidget* parent = nullptr);
    ~ServerWindow() override;

    QSystemTrayIcon* trayIcon() const { return m_tray; }
    QMenu* userMenu() const { return m_userMenu; }
    QMenu* trayMenu() const { return m_trayMenu; }
    QMenu* queueMenu() const { return m_queueMenu; }

    // The operator's commands on the selected row of the online-user list.
    void runUserCommand(const QString& action);
    // Toggles between the short and the tall window.
    void toggleHeight();
    // The tray icon's left click.
    void toggleVisible();

    // The speech window (opened by double-clicking the voice label).
    QDialog* speechWindow() const { return m_speechWindow; }
    void openSpeechWindow();
    // The "手机加入" panel: the guest page's address and its QR code.
    void showJoinAddress(const QString& url, const QImage& qrCode);
    void openJoinPanel();

    // Answer the exit question without a dialog (tests).
    void setExitAnswerForTesting(int answer) { m_exitAnswerForTesting = answer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildUi();
    void bindCore();
    void refreshSettings();
    void refreshRunning(bool running);
    void refreshCaptions();
    void refreshNowPlaying();
    void appendLog(const QString& text);

    ServerCore* m_core;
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
    QCheckBox* m_randomPlay = nullptr;
    QComboBox* m_voice = nullptr;
    QComboBox* m_radioChannel = nullptr;
    QCheckBox* m_voiceSwitch = nullptr;
    QLabel* m_ipLabel = nullptr;
    QPushButton* m_joinButton = nullptr;
    QDialog* m_joinPanel = nullptr;
    QLabel* m_joinCode = nullptr;
    QLabel* m_joinAddress = nullptr;
    QPushButton* m_heightButton = nullptr;
    QGroupBox* m_settingsGroup = nullptr;
    QGroupBox* m_usersGroup = nullptr;
    QTreeView* m_userList = nullptr;
    QMenu* m_userMenu = nullptr;

    QGroupBox* m_queueGroup = nullptr;
    QTreeView* m_queueList = nullptr;
    QMenu* m_queueMenu = nullptr;
    QGroupBox* m_nowGroup = nullptr;
    QLabel* m_cover = nullptr;
    QLabel* m_requester = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_lyric = nullptr;
    QLabel* m_time = nullptr;
    QSlider* m_progress = nullptr;
    QPushButton* m_skipButton = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QPushButton* m_resumeButton = nullptr;
    QLabel* m_status = nullptr;
    QByteArray m_coverBytes;

    QLabel* m_voiceLabel = nullptr;
    QDialog* m_speechWindow = nullptr;
    QLineEdit* m_speechText = nullptr;
    QPushButton* m_speechSend = nullptr;

    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
};

} // namespace lirune::server
