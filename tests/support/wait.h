#pragma once
// Waiting on a condition with a deadline: tests never sleep for correctness.
#include <chrono>
#include <functional>
#include <thread>

#if __has_include(<QCoreApplication>)
#include <QCoreApplication>
#include <QThread>
#define LIRUNE_WAIT_HAS_QT 1
#endif

namespace lirune::test {

// Runs the Qt event loop (when there is one on this thread) until `cond`
// holds or `timeout` passes; returns whether it held.
inline bool waitFor(const std::function<bool()>& cond,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return cond();
#ifdef LIRUNE_WAIT_HAS_QT
        if (QCoreApplication::instance() &&
            QThread::currentThread() == QCoreApplication::instance()->thread()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            continue;
        }
#endif
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace lirune::test
