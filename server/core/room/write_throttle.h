#pragma once
// Runs a write soon after something changed, but at most once per interval:
// a burst of changes costs one write now and one when the interval is over.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace lirune::server {

class WriteThrottle : public QObject {
    Q_OBJECT
public:
    explicit WriteThrottle(std::function<void()> write, int intervalMs = 1000, QObject* parent = nullptr);

    // Something changed: the write runs once this turn of the event loop is
    // over, or when the interval since the last write has passed.
    void request();
    // Writes now when a write is pending (before exit).
    void flush();
    bool pending() const { return m_pending; }

private:
    void fire();

    std::function<void()> m_write;
    int m_intervalMs;
    bool m_pending = false;
    QTimer m_timer;
    QElapsedTimer m_sinceWrite; // invalid until the first write
};

} // namespace lirune::server
