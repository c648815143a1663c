#pragma once
// How long the GUI thread went without running its events: a timer on it
// ticks every few milliseconds and the longest gap between two ticks is
// kept. Work that blocks the thread shows as a long gap, wherever it
// happens; no flow is timed as a whole. Time the thread spent ready but
// waiting for a processor (Linux reports it per thread) is not its own
// doing and is left out, so a machine busy with other programs does not
// count as a frozen window.
#include <QElapsedTimer>
#include <QFile>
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
        m_lastWaitNs = runQueueWaitNs();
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
    // Nanoseconds this thread has spent ready to run but not running
    // (/proc/thread-self/schedstat, second field); 0 where unknown.
    static qint64 runQueueWaitNs()
    {
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        return fields.size() >= 2 ? fields[1].toLongLong() : 0;
    }
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        const qint64 waitNs = runQueueWaitNs();
        const qint64 own = now - m_last - (waitNs - m_lastWaitNs) / 1000000;
        m_longest = std::max(m_longest, own);
        m_last = now;
        m_lastWaitNs = waitNs;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastWaitNs = 0;
    qint64 m_longest = 0;
};

} // namespace lirune::client::test
