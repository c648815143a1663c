/*
 * Runs web work on a thread pool and hands each result back to the helper's thread through a
 * shared Delivery. start() builds a shared Run, flags the previous run of the same lane cancelled,
 * records the new run in m_lanes and m_live, and queues a worker that runs the work under
 * ScopedHttpLimits and posts finish(). finish() undoes that bookkeeping, calls the delivery only
 * for a run still wanted, and emits idle() once m_pending reaches zero. Progress reports travel
 * the same Delivery path.
 */
#include "web_tasks.h"

#include <QDateTime>
#include <chrono>

#include "http_limits.h"

namespace lirune::client {

void WebJob::progress(qint64 received, qint64 total)
{
    if (!m_report || cancelled())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool whole = total > 0 && received >= total;
    // Reports are spaced at least 100 ms apart; the first one (m_lastReportMs still -1) and a
    // whole one always pass. A report at 1000 ms followed by 50 of 100 bytes at 1050 ms is
    // skipped.
    if (!whole && m_lastReportMs >= 0 && now - m_lastReportMs < 100)
        return;
    m_lastReportMs = now;
    m_report(received, total);
}

struct WebTasks::Run {
    QString lane;
    WebJob job;
    QPointer<QObject> context;
    bool hasContext = false;
    std::function<void(qint64, qint64)> progress;
};

WebTasks::WebTasks(QObject* parent, int threads)
    : QObject(parent), m_delivery(std::make_shared<Delivery<WebTasks>>(this))
{
    m_pool.setMaxThreadCount(std::max(1, threads));
}

WebTasks::~WebTasks()
{
    // A late worker posts nothing to a dead object.
    m_delivery->cutOff();
    // Cancel flags stop the exchanges already running, and clear() drops queued workers that never
    // started.
    cancelAll();
    m_pool.clear();
    // Cancelled exchanges end within curl's next progress call (about a
    // second at most).
    m_pool.waitForDone();
}

void WebTasks::start(const QString& lane, Limits limits, Work work, QObject* context,
                     std::function<void(qint64, qint64)> progress)
{
    auto run = std::make_shared<Run>();
    run->lane = lane;
    run->context = context;
    run->hasContext = context != nullptr;
    run->progress = std::move(progress);
    if (run->progress) {
        // The Run is held weakly so a queued report does not keep it alive; on the GUI thread,
        // reports for a run that ended, was cancelled or lost its context are dropped.
        run->job.m_report = [delivery = m_delivery, weak = std::weak_ptr<Run>(run)](qint64 received, qint64 total) {
            delivery->post([weak, received, total](WebTasks*) {
                if (auto r = weak.lock(); r && !r->job.cancelled() && (!r->hasContext || r->context))
                    r->progress(received, total);
            });
        };
    }
    if (!lane.isEmpty()) {
        if (auto older = m_lanes.value(lane))
            older->job.m_cancel = true;
        m_lanes.insert(lane, run);
    }
    m_live.insert(run.get(), run);
    ++m_pending;

    HttpLimits bounds;
    if (limits.deadlineMs > 0)
        bounds.deadline = HttpLimits::Clock::now() + std::chrono::milliseconds(limits.deadlineMs);
    bounds.maxBytes = limits.maxBytes;
    bounds.cancel = &run->job.m_cancel;
    m_pool.start([delivery = m_delivery, run, bounds, work = std::move(work)] {
        std::function<void()> deliver;
        // A run cancelled before its worker starts skips the work and leaves deliver empty, yet
        // finish() is still posted so the tables and m_pending are cleaned up.
        if (!run->job.cancelled()) {
            ScopedHttpLimits scope(bounds);
            deliver = work(run->job);
        }
        delivery->post([run, deliver = std::move(deliver)](WebTasks* self) { self->finish(run, deliver); });
    });
}

void WebTasks::finish(const std::shared_ptr<Run>& run, const std::function<void()>& deliver)
{
    m_live.remove(run.get());
    --m_pending;
    // The lane entry is removed only while it still points at this run, since a newer run of the
    // lane may have replaced it.
    if (!run->lane.isEmpty() && m_lanes.value(run->lane) == run)
        m_lanes.remove(run->lane);
    const bool dropped = run->job.cancelled() || (run->hasContext && !run->context) || !deliver;
    if (!dropped)
        deliver();
    if (m_pending == 0)
        emit idle();
}

void WebTasks::cancelAll()
{
    for (const auto& run : std::as_const(m_live))
        run->job.m_cancel = true;
    m_lanes.clear();
}

void WebTasks::cancel(const QString& lane)
{
    if (auto run = m_lanes.take(lane))
        run->job.m_cancel = true;
}

} // namespace lirune::client
