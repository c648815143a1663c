#pragma once
// How long the GUI thread went without running its events: a timer on it
// ticks every few milliseconds and the longest gap between two ticks is
// kept. Work that blocks the thread shows as a long gap, wherever it
// happens; no flow is timed as a whole.
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

namespace lirune::client::test {

class GuiWatchdog {
public:
    static constexpr int kTickMs = 5;

    GuiWatchdog()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start(kTickMs);
    }
    void stop()
    {
        tick();
        m_timer.stop();
    }
    // The longest time between two ticks, in milliseconds.
    qint64 longestGapMs() const { return m_longest; }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

} // namespace lirune::client::test
