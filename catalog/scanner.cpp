/*
 * Indexes the music folder into the catalogue database, one scan at a time. walk lists the audio
 * files together with their lyric file and folder picture. run compares each file with its stored
 * track or skipped-file record and deletes records of files that are gone. It reads tags for new
 * or changed files on up to four worker threads, then writes the results from its own thread in
 * write transactions committed every 500 files. A sidecar signature makes a changed lyric file or
 * folder picture count as a change. Progress and totals go to the log callback.
 */
#include "scanner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "catalog_context.h"
#include "tag_reader.h"
#include "text_util.h"

namespace fs = std::filesystem;

namespace lirune::catalog {
namespace {

// Lyric files are read up to 1 MiB. Anything past that is cut off.
constexpr size_t kMaxLyricFileBytes = 1 << 20;
// Bounds how many results are written inside one transaction.
constexpr size_t kCommitEvery = 500;

// Folder pictures, best first.
const std::vector<std::string> kFolderPictures = {"cover.jpg", "cover.png", "folder.jpg", "folder.png", "front.jpg",
                                                  "front.png", "album.jpg", "album.png",  "cover.jpeg", "folder.jpeg"};

struct DirFile {
    std::string name;
    int64_t size = 0;
    int64_t mtime = 0;
};

int64_t mtimeOf(const fs::directory_entry& e, std::error_code& ec)
{
    // Returns nanoseconds since the file clock's epoch. On failure it returns 0 and leaves ec set.
    auto t = e.last_write_time(ec);
    return ec ? 0
              : static_cast<int64_t>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

std::string signature(const DirFile* f)
{
    // Gives "name:size:mtime", or an empty string for a missing file. Adding, removing or editing
    // a lyric file or picture therefore changes the job's sideSig.
    return f ? f->name + ':' + std::to_string(f->size) + ':' + std::to_string(f->mtime) : std::string();
}

std::string readSmallFile(const fs::path& p)
{
    std::error_code ec;
    auto size = fs::file_size(p, ec);
    std::ifstream in(p, std::ios::binary);
    // When the size cannot be read, nothing is read. Otherwise at most kMaxLyricFileBytes are
    // read.
    std::string data(ec ? 0 : std::min<size_t>(size, kMaxLyricFileBytes), '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    // gcount shrinks the buffer when fewer bytes arrive than expected, for example when the file
    // got shorter.
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

std::string secondsText(double s)
{
    char buf[32];
    // Prints one decimal place: 12.345 becomes "12.3".
    std::snprintf(buf, sizeof buf, "%.1f", s);
    return buf;
}

} // namespace

// rel is the root-relative path with forward slashes, the key of the database records. abs is the
// path used to read the file.
struct Scanner::Job {
    std::string rel;
    fs::path abs;
    int64_t size = 0;
    int64_t mtime = 0;
    std::string sideSig;
    fs::path lyricFile;   // empty when there is none
    std::string coverRel; // folder picture, empty when there is none
};

Scanner::Scanner(CatalogDb& db, fs::path root, LogFn log) : m_db(db), m_root(std::move(root)), m_log(std::move(log)) {}

void Scanner::log(const std::string& line) const
{
    if (m_log)
        m_log(line);
}

std::vector<Scanner::Job> Scanner::walk(size_t& audioFiles)
{
    // Files grouped by folder, so that each audio file finds its lyric file
    // and folder picture whatever the letter case of their names.
    std::map<fs::path, std::map<std::string, DirFile>> dirs;
    std::error_code ec;
    // Resolves links in the root so that symlink targets can be checked against it.
    const fs::path realRoot = fs::canonical(m_root, ec);
    // Folders that deny access are skipped. Any other iteration error ends the walk and is logged
    // after the loop.
    fs::recursive_directory_iterator it(m_root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc))
            continue;
        // A link may lead anywhere: only what really lies in the folder is served.
        if (it->is_symlink(fileEc) && !insideFolder(realRoot, it->path()))
            continue;
        DirFile f{it->path().filename().string(), static_cast<int64_t>(it->file_size(fileEc)), mtimeOf(*it, fileEc)};
        // The file is kept only if fileEc is still clear, so a file whose modification time cannot
        // be read is left out. Names that differ only in letter case overwrite each other under
        // the same lower-cased key.
        if (!fileEc)
            dirs[it->path().parent_path()][asciiLower(f.name)] = f;
    }
    if (ec)
        log("读取目录出错：" + ec.message());

    std::vector<Job> jobs;
    // dirs is a std::map, so folders are handled in path order.
    for (const auto& [dir, files] : dirs) {
        const DirFile* cover = nullptr;
        // The first name in kFolderPictures order that exists wins.
        for (const auto& name : kFolderPictures) {
            if (auto c = files.find(name); c != files.end()) {
                cover = &c->second;
                break;
            }
        }
        for (const auto& [lower, f] : files) {
            fs::path abs = dir / f.name;
            if (!isAudioExtension(abs))
                continue;
            Job job{abs.lexically_relative(m_root).generic_string(), abs, f.size, f.mtime, {}, {}, {}};
            // "Song.MP3" looks for "song.lrc" under any letter case.
            std::string lrcName = asciiLower(fs::path(f.name).stem().string()) + ".lrc";
            const DirFile* lrc = nullptr;
            if (auto l = files.find(lrcName); l != files.end()) {
                lrc = &l->second;
                job.lyricFile = dir / lrc->name;
            }
            if (cover)
                job.coverRel = (dir / cover->name).lexically_relative(m_root).generic_string();
            job.sideSig = signature(lrc) + '|' + signature(cover);
            jobs.push_back(std::move(job));
        }
    }
    // Counts every audio file found, whether or not it changed.
    audioFiles = jobs.size();
    return jobs;
}

std::optional<ScanStats> Scanner::run(bool force)
{
    const auto started = std::chrono::steady_clock::now();
    std::error_code ec;
    // When the root is not a readable directory, the scan stops before touching the database.
    if (!fs::is_directory(m_root, ec)) {
        log("音乐目录不可读：" + m_root.string());
        return std::nullopt;
    }
    ScanStats stats;
    log("开始扫描 " + m_root.string());
    std::vector<Job> all = walk(stats.files);

    auto known = m_db.trackFiles();
    auto skipped = m_db.skippedFiles();
    std::vector<const Job*> todo;
    std::unordered_set<std::string> present;
    for (const auto& job : all) {
        present.insert(job.rel);
        auto k = known.find(job.rel);
        // Same size, modification time and sidecar signature mean the track is unchanged and is
        // not read again.
        if (!force && k != known.end() && k->second.size == job.size && k->second.mtime == job.mtime &&
            k->second.sideSig == job.sideSig)
            continue;
        auto s = skipped.find(job.rel);
        // A file recorded as unreadable is retried only when its size or modification time
        // changed, or when force is set.
        if (!force && k == known.end() && s != skipped.end() && s->second.size == job.size &&
            s->second.mtime == job.mtime) {
            ++stats.skipped; // already reported when it was first seen
            continue;
        }
        todo.push_back(&job);
    }

    // Records of vanished files are deleted in the first transaction.
    m_db.beginWrite();
    for (const auto& [path, state] : known) {
        if (!present.count(path)) {
            m_db.removeTrack(path);
            ++stats.removed;
        }
    }
    for (const auto& [path, state] : skipped)
        if (!present.count(path))
            m_db.removeSkipped(path);

    // Tags are read on worker threads; this thread writes the results.
    struct Result {
        const Job* job;
        Track track;
        std::string error;
    };
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Result> results;
    std::atomic<size_t> next{0};
    // hardware_concurrency may report 0. The clamp turns that into 1 and caps the count at 4.
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<std::thread> workers;
    // No workers start when nothing needs reading, and then the loop below never waits.
    for (size_t w = 0; w < std::min(threads, todo.size()); ++w) {
        workers.emplace_back([&] {
            // The atomic counter hands out each index exactly once across all workers.
            for (size_t i = next++; i < todo.size(); i = next++) {
                Result r{todo[i], {}, {}};
                // The lyric file is read only when the tags were read. Whitespace-only text counts
                // as no lyrics.
                if (readTrackTags(r.job->abs, r.track, r.error) && !r.job->lyricFile.empty()) {
                    std::string lrc = decodeTextFile(readSmallFile(r.job->lyricFile));
                    if (!trim(lrc).empty())
                        r.track.lyrics = std::move(lrc);
                }
                // Each result is queued under the lock, and one waiting reader is woken.
                std::lock_guard lock(mutex);
                results.push_back(std::move(r));
                ready.notify_one();
            }
        });
    }

    // One timestamp serves every track of this scan, updated tracks included.
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto lastReport = std::chrono::steady_clock::now();
    size_t sinceCommit = 0;
    for (size_t done = 0; done < todo.size(); ++done) {
        Result r;
        {
            std::unique_lock lock(mutex);
            // The predicate guards against spurious wakeups and against results that were queued
            // before the wait began.
            ready.wait(lock, [&] { return !results.empty(); });
            r = std::move(results.front());
            results.pop_front();
        }
        const Job& job = *r.job;
        bool wasKnown = known.count(job.rel) > 0;
        // An unreadable file loses its track record and is saved as skipped with the error, so
        // later scans leave it alone until it changes.
        if (!r.error.empty()) {
            log("跳过无法读取的文件 " + job.rel + "：" + r.error);
            if (wasKnown)
                m_db.removeTrack(job.rel);
            m_db.saveSkipped(job.rel, job.size, job.mtime, r.error);
            ++stats.skipped;
        } else {
            Track& t = r.track;
            t.path = job.rel;
            t.size = job.size;
            t.mtime = job.mtime;
            t.sideSig = job.sideSig;
            t.hasLyrics = !t.lyrics.empty();
            // The folder picture is used only when the tags supplied no cover.
            if (t.cover == CoverSource::None && !job.coverRel.empty()) {
                t.cover = CoverSource::FolderImage;
                t.coverPath = job.coverRel;
            }
            t.added = now;
            if (m_db.saveTrack(t) == 0)
                log("无法写入索引：" + job.rel);
            m_db.removeSkipped(job.rel);
            // Whether a track counts as updated or added depends on whether its path was in the
            // database when the scan began.
            ++(wasKnown ? stats.updated : stats.added);
        }
        ++stats.read;
        // Each commit is followed at once by a new transaction. The last partial batch is
        // committed after the loop.
        if (++sinceCommit >= kCommitEvery) {
            m_db.commitWrite();
            m_db.beginWrite();
            sinceCommit = 0;
        }
        auto t = std::chrono::steady_clock::now();
        // At most one progress line per second. For example, 1200 files done after 8 s reports 150
        // files per second.
        if (t - lastReport >= std::chrono::seconds(1)) {
            lastReport = t;
            double secs = std::chrono::duration<double>(t - started).count();
            log("扫描进度 " + std::to_string(done + 1) + "/" + std::to_string(todo.size()) + "，每秒 " +
                std::to_string(static_cast<long>((done + 1) / secs)) + " 个文件");
        }
    }
    // Joining happens only after all results have been taken, so no worker is still waiting to
    // push.
    for (auto& w : workers)
        w.join();
    m_db.commitWrite();

    stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    log("扫描完成：共 " + std::to_string(stats.files) + " 个音频文件，新增 " + std::to_string(stats.added) + "，更新 " +
        std::to_string(stats.updated) + "，删除 " + std::to_string(stats.removed) + "，跳过 " +
        std::to_string(stats.skipped) + "，用时 " + secondsText(stats.seconds) + " 秒（每秒 " +
        std::to_string(static_cast<long>(stats.filesPerSecond())) + " 个文件）");
    return stats;
}

} // namespace lirune::catalog
