#include "request_timing.h"

#include <QTime>

namespace lirune::client {

bool RequestTiming::admit(QDateTime now, int intervalSeconds)
{
    // One-second resolution, like the times it is compared with.
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    if (m_firstPending) {
        m_firstPending = false;
        m_last = now;
        return true;
    }
    const qint64 elapsed = m_last.secsTo(now);
    if (double(elapsed) - double(intervalSeconds) < -0.0000001)
        return false;
    m_last = now;
    return true;
}

} // namespace lirune::client
