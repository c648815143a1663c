#pragma once
// The settings drawer of the chat page (设置外形框): server address and port,
// nickname, the three switches, the connect button and the server's queue.
#include <QFrame>

class QLabel;
class QLineEdit;
class QCheckBox;
class QPushButton;
class QListWidget;
class QSlider;

namespace lirune::client {

class SettingsDrawer : public QFrame {
    Q_OBJECT
public:
    explicit SettingsDrawer(QWidget* parent);

    QLineEdit* address;         // IP编辑框
    QLineEdit* port;            // 端口
    QLineEdit* nickname;        // 姓名编辑框
    QCheckBox* popups;          // 是否弹窗选择框
    QCheckBox* desktopLyrics;   // 是否显示歌词
    QCheckBox* autoConnect;     // 启动连接选择框
    QPushButton* connectButton; // 连接服务端
    QLabel* status;             // 透明标签5
    QListWidget* queue;         // 超级列表框1
    QLabel* welcome;            // 透明标签2
    // Listening along on this desktop (client/listen/).
    QCheckBox* listenAlong;     // 同步收听
    QSlider* listenVolume;      // 收听音量
    QLabel* listenOffset;       // 收听偏差
};

} // namespace lirune::client
