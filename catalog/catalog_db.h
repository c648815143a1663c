#pragma once
// The catalogue index: tracks, their full-text index, files that could not be
// read, and the ids of generated playlists. One writer connection (used by
// the scan, one scan at a time) and a pool of reader connections for the
// request threads; WAL lets them read while a rescan writes.
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bigram_tokenizer.h"
#include "loudness.h"
#include "track.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lirune::catalog {

class CatalogDb {
public:
    struct FileState {
        int64_t id = 0;
        int64_t size = 0;
        int64_t mtime = 0;
        std::string sideSig;
    };

    using LogFn = std::function<void(const std::string&)>;

    // Opens or creates the database; an index of another layout is rebuilt
    // (the ones without pinyin forms or title keys in place, keeping ids and
    // playlists, with progress lines to `log`). Returns nullptr and sets `error` when the file
    // cannot be used.
    static std::unique_ptr<CatalogDb> open(const std::string& path, std::string& error, const LogFn& log = {});
    ~CatalogDb();
    CatalogDb(const CatalogDb&) = delete;
    CatalogDb& operator=(const CatalogDb&) = delete;

    // Writer side. Not thread-safe: the scan owns it.
    bool beginWrite();
    bool commitWrite();
    std::unordered_map<std::string, FileState> trackFiles();
    std::unordered_map<std::string, FileState> skippedFiles();
    int64_t saveTrack(const Track& track); // by path: an existing row keeps its id; 0 on failure
    void removeTrack(const std::string& path);
    void saveSkipped(const std::string& path, int64_t size, int64_t mtime, const std::string& reason);
    void removeSkipped(const std::string& path);
    int64_t playlistId(const std::string& key); // the same key always gets the same id
    std::vector<Track> loadTracks();            // every track, without lyric texts

    // Loudness, on a connection of its own behind its own lock, so that
    // measurements are written beside a scan. A result is kept only while the
    // file is still the one measured (same size and time).
    struct PendingTrack {
        int64_t id = 0;
        std::string path;
        int64_t size = 0;
        int64_t mtime = 0;
    };
    struct LoudnessResult {
        PendingTrack track;
        LoudnessSource source = LoudnessSource::None;
        Loudness value;
    };
    std::vector<PendingTrack> pendingLoudness();
    bool saveLoudness(const std::vector<LoudnessResult>& results);

    // Reader side, safe from any thread.
    std::vector<int64_t> search(const SearchQuery& query, int limit, int offset);
    std::string lyrics(int64_t id);
    // The measured or tagged loudness; nullopt while pending or when neither exists.
    std::optional<Loudness> loudness(int64_t id);

private:
    struct Reader;
    explicit CatalogDb(std::string path);
    bool createSchema(std::string& error, const LogFn& log);
    enum class Rebuild { None, TitleKeys, All };
    bool rebuildNames(Rebuild what, const LogFn& log);
    bool exec(const char* sql, std::string& error);
    std::string metaValue(const char* key);
    sqlite3_stmt* prepare(const char* sql);
    Reader* acquireReader();
    void releaseReader(Reader* reader);

    std::string m_path;
    sqlite3* m_writer = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements; // the writer's, by their text
    std::mutex m_readersMutex;
    std::vector<std::unique_ptr<Reader>> m_readers;
    std::vector<Reader*> m_idleReaders;
    std::future<void> m_warmUp; // waited for on destruction
    std::mutex m_loudnessMutex;
    sqlite3* m_loudnessWriter = nullptr; // opened on first use
};

} // namespace lirune::catalog
