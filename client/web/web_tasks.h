#pragma once
// The client's one helper for background web work. Every web request of the
// client runs here, never on the GUI thread:
//
//   m_web->run<std::vector<SongInfo>>(
//       QStringLiteral("search"), WebTasks::kPage,
//       [api](WebJob&) { return api.SearchSongs(keyword, offset); },   // worker
//       [this](std::vector<SongInfo> songs) { showRows(songs); });     // GUI thread
//
// - `work` runs on a worker of the helper's pool with the job's limits in
//   force for every HTTP exchange it makes (common/http_limits.h): an overall
//   deadline, a byte cap per exchange, and cancellation.
// - `done` runs later on the GUI thread (the thread that owns the helper).
// - A lane names a kind of request whose newest run alone matters: starting a
//   run in a lane cancels the one before it (its exchanges stop, its result is
//   dropped), so a second search while the first runs shows only the second's
//   rows. An empty lane never replaces anything.
// - `done` is also dropped when `context` (default: the helper) is gone.
// - The helper's destructor cancels every run and waits for the workers.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

#include "delivery.h"

namespace lirune::client {

// Handed to the work function on its worker.
class WebJob {
public:
    // True once a newer run of the lane, cancel() or the helper's end has
    // replaced this one; long work should stop early.
    bool cancelled() const { return m_cancel.load(std::memory_order_relaxed); }
    // Reports progress to the run's progress handler on the GUI thread, at
    // most about ten times a second (a report of the whole, received equal
    // to total, always goes).
    void progress(qint64 received, qint64 total);

private:
    friend class WebTasks;
    std::atomic<bool> m_cancel{false};
    std::function<void(qint64, qint64)> m_report;
    qint64 m_lastReportMs = -1;
};

class WebTasks : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int deadlineMs = 15000; // overall, for the whole work function; 0: none
        qint64 maxBytes = 0;    // per HTTP exchange; 0: no cap
    };
    // Catalogue answers (search, playlists, song addresses).
    static constexpr Limits kPage{15000, 8 * 1024 * 1024};
    // Covers, avatars and chat pictures.
    static constexpr Limits kPicture{15000, 5 * 1024 * 1024};
    // Downloads stream to disk: no cap; the deadline only stops a stuck one.
    static constexpr Limits kDownload{60 * 60 * 1000, 0};

    explicit WebTasks(QObject* parent = nullptr, int threads = 4);
    ~WebTasks() override;

    // Starts `work` on a worker; `done(result)` follows on the GUI thread
    // unless the run was replaced or cancelled, or `context` died.
    // `progress(received, total)` (optional) gets the job's reports.
    template <class Result>
    void run(const QString& lane, Limits limits, std::function<Result(WebJob&)> work, std::function<void(Result)> done,
             QObject* context = nullptr, std::function<void(qint64, qint64)> progress = {})
    {
        start(
            lane, limits,
            [work = std::move(work), done = std::move(done)](WebJob& job) -> std::function<void()> {
                auto result = std::make_shared<Result>(work(job));
                return [done, result] {
                    if (done)
                        done(std::move(*result));
                };
            },
            context, std::move(progress));
    }

    // Cancels the run of `lane`, if any: its result will not be delivered.
    void cancel(const QString& lane);
    // Cancels every run, of every lane and of none.
    void cancelAll();
    // Whether a run of `lane` has started and not yet delivered or been dropped.
    bool isRunning(const QString& lane) const { return m_lanes.contains(lane); }
    // Runs started and not yet delivered or dropped, of every lane.
    int pending() const { return m_pending; }
    // Waits for the workers to finish (tests, shut-down); deliveries still
    // need the event loop.
    void waitForWorkers() { m_pool.waitForDone(); }

signals:
    // Every run has delivered or been dropped.
    void idle();

private:
    using Work = std::function<std::function<void()>(WebJob&)>;
    struct Run;
    void start(const QString& lane, Limits limits, Work work, QObject* context,
               std::function<void(qint64, qint64)> progress);
    void finish(const std::shared_ptr<Run>& run, const std::function<void()>& deliver);
    void report(const std::shared_ptr<Run>& run, qint64 received, qint64 total);

    QThreadPool m_pool;
    QHash<QString, std::shared_ptr<Run>> m_lanes;
    QHash<Run*, std::shared_ptr<Run>> m_live;
    std::shared_ptr<Delivery<WebTasks>> m_delivery;
    int m_pending = 0;
};

} // namespace lirune::client
