#pragma once
// The "正在播放" box: cover, requester, title, lyric line, time, the progress
// slider and the playback buttons. It shows the core's now-playing state
// and acts through the operator interface.
#include <QByteArray>
#include <QGroupBox>

class QLabel;
class QPushButton;
class QSlider;

namespace lirune::server {

class OperatorActions;
class ServerCore;

class NowPlayingPanel : public QGroupBox {
    Q_OBJECT
public:
    NowPlayingPanel(ServerCore* core, OperatorActions* actions, QWidget* parent = nullptr);

private:
    void refresh();
    void showPaused(bool paused);

    ServerCore* m_core;
    OperatorActions* m_actions;
    QLabel* m_cover = nullptr;
    QLabel* m_requester = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_lyric = nullptr;
    QLabel* m_time = nullptr;
    QSlider* m_progress = nullptr;
    QPushButton* m_skipButton = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QPushButton* m_resumeButton = nullptr;
    QByteArray m_coverBytes; // the picture shown, to decode it only when it changes
};

} // namespace lirune::server
