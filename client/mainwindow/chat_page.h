#pragma once
// Page 0, the chat room: group header, now playing, the chat view area, the
// input area, the emoticon panel and the two drawers.
#include <QWidget>

#include "song_start.h"

class QLabel;
class QFrame;
class QPushButton;
class QToolButton;
class QPlainTextEdit;
class QTabWidget;
class QLineEdit;

namespace lirune::client {

class SettingsDrawer;
class OnlineDrawer;
class SlideDrawer;

class ChatPage : public QWidget {
    Q_OBJECT
public:
    explicit ChatPage(QWidget* parent);

    // The grey bar is as wide as the scale of a requested song's progress,
    // which the server sends as the green bar's width.
    static constexpr int kProgressWidth = proto::kRequestProgressScale;

    QLabel* groupName;                // 群名称
    QLabel* linkNotice;               // 连接状态: why the room is out of reach (hidden while connected)
    QToolButton* personalButton;      // 个人设置
    QToolButton* settingsButton;      // 设置按钮
    QToolButton* onlineButton;        // 在线人数
    QLabel* cover;                    // 歌曲封面显示
    QLabel* songTitle;                // 歌曲名称显示
    QLabel* lyricLine;                // 歌词文本显示
    QLabel* timeText;                 // 进度_时间
    QPushButton* skipButton;          // 切歌
    QFrame* progressTrack;            // 进度条_灰
    QFrame* progressBar;              // 进度条_绿
    QWidget* chatArea;                // 聊天框
    QFrame* inputArea;                // 外形框7
    QPlainTextEdit* input;            // 超级编辑框2
    QPushButton* sendButton;          // 发送信息
    QToolButton* emoticonButton;      // 表情按钮
    QToolButton* pictureButton;       // 图片按钮
    QFrame* emoticonPanel;            // 表情外形框
    QTabWidget* emoticonTabs;         // 选择夹2
    QToolButton* emoticonButtons[28]; // 表情按钮1 ... 表情按钮28
    QLineEdit* emoticonSearch;        // 编辑框3
    QLabel* emoticonPreview;          // 图片框2
    QPushButton* emoticonSend;        // 按钮_发送表情
    SettingsDrawer* settingsDrawer;
    OnlineDrawer* onlineDrawer;
    SlideDrawer* settingsSlider;
    SlideDrawer* onlineSlider;
    QToolButton* minimiseButton; // 最小化01
    QToolButton* closeButton;    // 关闭01

signals:
    // A left press in the chat area, the input area or the input box.
    void overlayPress();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildHeader();
    void buildNowPlaying();
    void buildInput();
    void buildEmoticonPanel();
};

} // namespace lirune::client
