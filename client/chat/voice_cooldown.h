#pragma once
// VoiceCooldown: after a voice request the button 按钮1 rests for 60 seconds,
// its caption counting down ("59秒后可再次发送" ... "0秒后可再次发送"). Two
// timers as the room has always had them: 时钟2 steps the countdown every
// second, 时钟1 ends the rest after sixty. The length of a second can be set
// (tests run the minute fast).
#include <QObject>
#include <QTimer>

class QPushButton;

namespace lirune::client {

class VoiceCooldown : public QObject {
    Q_OBJECT
public:
    static constexpr int kSeconds = 60;

    VoiceCooldown(QPushButton* button, QObject* parent = nullptr);

    // A request was sent: the button rests; a new request restarts both timers.
    void start();
    bool isCooling() const { return m_stepTimer.isActive() || m_endTimer.isActive(); }
    int countdown() const { return m_countdown; }
    void setSecondMs(int ms) { m_secondMs = ms; }

    static QString readyCaption() { return QStringLiteral("发送语音播报"); }

private:
    void step();
    void end();

    QPushButton* m_button;
    QTimer m_endTimer;  // 时钟1
    QTimer m_stepTimer; // 时钟2
    int m_countdown = 0;
    int m_secondMs = 1000;
};

} // namespace lirune::client
