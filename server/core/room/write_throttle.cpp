/*
 * Turns change requests into throttled calls of a write callback: request marks a write pending
 * and arms a single-shot timer unless it already runs, fire clears the mark, restarts the
 * since-write clock and writes, and flush writes early when one is pending.
 */
#include "server/core/room/write_throttle.h"

#include <algorithm>

namespace lirune::server {

WriteThrottle::WriteThrottle(std::function<void()> write, int intervalMs, QObject* parent)
    : QObject(parent), m_write(std::move(write)), m_intervalMs(intervalMs)
{
    m_timer.setSingleShot(true);
    // A coarse timer may fire a little early, inside the interval.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &WriteThrottle::fire);
}

void WriteThrottle::request()
{
    m_pending = true;
    if (m_timer.isActive())
        return;
    // With a 1000 ms interval and 300 ms since the last write this waits 700 ms; before any write,
    // or past the interval, it waits 0.
    const qint64 wait = m_sinceWrite.isValid() ? std::max<qint64>(0, m_intervalMs - m_sinceWrite.elapsed()) : qint64(0);
    m_timer.start(static_cast<int>(wait));
}

void WriteThrottle::flush()
{
    if (m_pending)
        fire();
}

void WriteThrottle::fire()
{
    // Stopping here keeps a flush from being followed by a second write when the armed timer
    // fires.
    m_timer.stop();
    m_pending = false;
    m_sinceWrite.start();
    m_write();
}

} // namespace lirune::server
