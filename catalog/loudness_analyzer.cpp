/*
 * Runs one background thread that sleeps until it is woken or stopped, then fetches the index's
 * pending tracks and measures them. measureAll hands the tracks out to worker threads. Each worker
 * takes the next index from a shared counter, measures that file (falling back to its ReplayGain
 * tags), and queues the result. The background thread collects the queue, writes results in
 * batches and logs progress. m_stop, set by the destructor, ends the workers, the collecting loop
 * and any decode in progress. m_woken and m_busy start true, so the first pass runs at once and
 * settled() stays false until that pass ends.
 */
#include "loudness_analyzer.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <sys/resource.h>
#include <unistd.h>

#include "tag_reader.h"

namespace lirune::catalog {
namespace {

// Results are written at least this often, so gains appear while a large
// library is measured, and in batches, so writing costs little.
constexpr auto kWriteEvery = std::chrono::milliseconds(500);
constexpr auto kReportEvery = std::chrono::seconds(2);
constexpr size_t kBatch = 64;
// Below the scan's threads and the request threads, which keep the default.
constexpr int kNiceIncrement = 10;

// Adds kNiceIncrement to the calling thread's nice value, capped at 19. errno is cleared first
// because getpriority can legitimately return -1.
void lowerThisThreadsPriority()
{
    // On Linux a nice value belongs to a thread, not to the process.
    const id_t tid = static_cast<id_t>(gettid());
    errno = 0;
    int current = getpriority(PRIO_PROCESS, tid);
    if (errno == 0)
        setpriority(PRIO_PROCESS, tid, std::min(current + kNiceIncrement, 19));
}

// Formats seconds with one decimal, for example 12.34 as "12.3", for the closing log line.
std::string secondsText(double s)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", s);
    return buf;
}

} // namespace

// With `threads` 0 on an 8-core machine, the pool has 7 workers. The thread starts last, after
// every member it uses has been set.
LoudnessAnalyzer::LoudnessAnalyzer(CatalogDb& db, std::filesystem::path musicDir, LogFn log, size_t threads)
    : m_db(db), m_musicDir(std::move(musicDir)), m_log(std::move(log)),
      m_threads(threads ? threads : std::max<size_t>(1, std::thread::hardware_concurrency() - 1))
{
    m_thread = std::thread([this] { run(); });
}

LoudnessAnalyzer::~LoudnessAnalyzer()
{
    {
        // Setting m_stop under the mutex keeps the notify from slipping in between run's predicate
        // check and its wait. Because the flag is atomic, the workers and decodes can read it
        // without the lock.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wakeUp.notify_all();
    m_thread.join();
}

void LoudnessAnalyzer::wake()
{
    {
        std::lock_guard lock(m_mutex);
        // A flag is set rather than only notifying, so a wake that arrives during a pass triggers
        // another pass afterwards.
        m_woken = true;
    }
    m_wakeUp.notify_all();
}

bool LoudnessAnalyzer::settled() const
{
    std::lock_guard lock(m_mutex);
    // An unconsumed wake counts as unsettled, since pending tracks may still exist.
    return !m_busy && !m_woken;
}

void LoudnessAnalyzer::log(const std::string& line) const
{
    if (m_log)
        m_log(line);
}

void LoudnessAnalyzer::run()
{
    lowerThisThreadsPriority();
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wakeUp.wait(lock, [this] { return m_woken || m_stop; });
            if (m_stop)
                return;
            m_woken = false;
            m_busy = true;
        }
        // The index query runs outside the mutex, so wake and settled never wait for it.
        auto pending = m_db.pendingLoudness();
        if (!pending.empty())
            measureAll(std::move(pending));
        std::lock_guard lock(m_mutex);
        m_busy = false;
    }
}

void LoudnessAnalyzer::measureAll(std::vector<CatalogDb::PendingTrack> tracks)
{
    const auto started = std::chrono::steady_clock::now();
    const size_t total = tracks.size();
    log("响度分析 0/" + std::to_string(total));

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<CatalogDb::LoudnessResult> results;
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    // There are never more workers than tracks. Each worker claims the next unclaimed index, so
    // each track is measured by exactly one worker.
    for (size_t w = 0; w < std::min(m_threads, total); ++w) {
        workers.emplace_back([&] {
            lowerThisThreadsPriority();
            for (size_t i = next++; i < total && !m_stop; i = next++) {
                CatalogDb::LoudnessResult r{tracks[i], LoudnessSource::Measured, {}};
                const std::filesystem::path file = m_musicDir / r.track.path;
                std::string error;
                if (auto measured = measureLoudness(file, error, &m_stop)) {
                    r.value = *measured;
                } else if (m_stop) {
                    // A failure caused by the stop records nothing for this track.
                    break;
                } else {
                    // Tags written by other tools are often wrong, so they
                    // count only for a file we cannot measure ourselves.
                    auto tagged = readReplayGain(file);
                    r.source = tagged ? LoudnessSource::Tag : LoudnessSource::None;
                    r.value = tagged.value_or(Loudness{});
                    log("无法分析响度：" + r.track.path + "（" + error + "）" +
                        (tagged ? "，使用文件的 ReplayGain 标签" : ""));
                }
                std::lock_guard lock(mutex);
                results.push_back(std::move(r));
                ready.notify_one();
            }
        });
    }

    std::vector<CatalogDb::LoudnessResult> batch;
    size_t done = 0;
    auto lastWrite = std::chrono::steady_clock::now();
    auto lastReport = lastWrite;
    while (done < total && !m_stop) {
        {
            std::unique_lock lock(mutex);
            // The wait is capped at kWriteEvery, so the timed write and the progress report still
            // happen when no result arrives.
            ready.wait_for(lock, kWriteEvery, [&] { return !results.empty(); });
            while (!results.empty()) {
                batch.push_back(std::move(results.front()));
                results.pop_front();
                ++done;
            }
        }
        auto now = std::chrono::steady_clock::now();
        // A failed write (the scan holding the index too long) is tried again
        // with the next batch.
        if ((batch.size() >= kBatch || now - lastWrite >= kWriteEvery || done == total) && !batch.empty() &&
            m_db.saveLoudness(batch)) {
            batch.clear();
            lastWrite = now;
        }
        if (now - lastReport >= kReportEvery && done < total) {
            lastReport = now;
            log("响度分析 " + std::to_string(done) + "/" + std::to_string(total));
        }
    }
    // Workers are joined before tracks, mutex and results, which they reference, go out of scope.
    for (auto& w : workers)
        w.join();
    // On stop, the unwritten batch is dropped.
    if (m_stop)
        return;
    while (!batch.empty() && !m_db.saveLoudness(batch))
        if (m_stop)
            return;
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    log("响度分析 " + std::to_string(total) + "/" + std::to_string(total) + "，完成，用时 " + secondsText(secs) +
        " 秒（每秒 " + std::to_string(static_cast<long>(secs > 0 ? total / secs : 0)) + " 个文件）");
}

} // namespace lirune::catalog
