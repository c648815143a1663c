/*
 * Keeps the catalogue index in one SQLite file. A writer connection with cached statements builds
 * or upgrades the schema in one transaction, then takes the scan's writes (tracks, skipped files,
 * playlists) between beginWrite and commitWrite. Triggers copy every change of a name into the
 * FTS5 table. Searches, lyrics and loudness reads each borrow a read-only connection from a pool
 * that grows on demand. A third connection, opened lazily and guarded by its own mutex, lists the
 * tracks still to be measured and stores their loudness.
 */
#include "catalog_db.h"

#include <sqlite3.h>

#include <chrono>

#include "bigram_tokenizer.h"
#include "han_text.h"
#include "search_rank.h"

namespace lirune::catalog {
namespace {

// Stored under meta's 'schema' key. An index with a version that is neither this nor one of the
// three older ones below is dropped entirely and refilled by the next scan.
constexpr const char* kSchemaVersion = "5";
// The layouts before the pinyin columns, before the title keys and before the
// loudness columns: upgraded in place, keeping ids.
constexpr const char* kSchemaWithoutPinyin = "2";
// Each older layout also lacks everything added after it: createSchema treats "2" as missing
// pinyin, title key and loudness, "3" as missing title key and loudness, and "4" as missing
// loudness only.
constexpr const char* kSchemaWithoutTitleKey = "3";
constexpr const char* kSchemaWithoutLoudness = "4";
// Cap on the full-text rows each ranked branch passes to the ranking function. For example, a
// keyword matching 10000 tracks has only 2000 of them ranked per branch.
constexpr int kRankedMatches = 2000;
// Titles that are the keywords or start with them, found through the title
// key's index besides the full-text matches.
constexpr int kTitleCandidates = 300;

// Runs on every open; IF NOT EXISTS makes it create only the tables that are missing. An upgraded
// tracks table gets the same later columns, with the same defaults, from the ALTER statements
// below. artists holds the names joined by kArtistSeparator.
constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tracks(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL UNIQUE,
  size INTEGER NOT NULL, mtime INTEGER NOT NULL, side_sig TEXT NOT NULL,
  title TEXT NOT NULL, artists TEXT NOT NULL, album TEXT NOT NULL, album_artist TEXT NOT NULL,
  genre TEXT NOT NULL, year INTEGER NOT NULL, track_no INTEGER NOT NULL, duration_ms INTEGER NOT NULL,
  bitrate INTEGER NOT NULL, language TEXT NOT NULL, cover INTEGER NOT NULL, cover_path TEXT NOT NULL,
  lyrics TEXT NOT NULL, added INTEGER NOT NULL,
  title_py TEXT NOT NULL DEFAULT '', artists_py TEXT NOT NULL DEFAULT '', album_py TEXT NOT NULL DEFAULT '',
  title_key TEXT NOT NULL DEFAULT '',
  loudness_source INTEGER NOT NULL DEFAULT 0, loudness REAL, true_peak REAL);
CREATE TABLE IF NOT EXISTS skipped(path TEXT PRIMARY KEY, size INTEGER NOT NULL, mtime INTEGER NOT NULL,
  reason TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS playlists(id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT NOT NULL UNIQUE);
)SQL";

// Made after the keys of an upgraded index are filled in, not row by row.
constexpr const char* kTitleKeyIndex = "CREATE INDEX IF NOT EXISTS tracks_title_key ON tracks(title_key);";

// The full-text index over the names and their pinyin forms (search_rank.h
// names the columns), kept up to date by triggers.
constexpr const char* kSearchIndex = R"SQL(
CREATE VIRTUAL TABLE IF NOT EXISTS tracks_fts USING fts5(title, artists, album, title_py, artists_py, album_py,
  content='tracks', content_rowid='id', tokenize='lirune_bigram');
CREATE TRIGGER IF NOT EXISTS tracks_ai AFTER INSERT ON tracks BEGIN
  INSERT INTO tracks_fts(rowid, title, artists, album, title_py, artists_py, album_py)
    VALUES (new.id, new.title, new.artists, new.album, new.title_py, new.artists_py, new.album_py);
END;
CREATE TRIGGER IF NOT EXISTS tracks_ad AFTER DELETE ON tracks BEGIN
  INSERT INTO tracks_fts(tracks_fts, rowid, title, artists, album, title_py, artists_py, album_py)
    VALUES ('delete', old.id, old.title, old.artists, old.album, old.title_py, old.artists_py, old.album_py);
END;
CREATE TRIGGER IF NOT EXISTS tracks_au AFTER UPDATE OF title, artists, album, title_py, artists_py, album_py
  ON tracks BEGIN
  INSERT INTO tracks_fts(tracks_fts, rowid, title, artists, album, title_py, artists_py, album_py)
    VALUES ('delete', old.id, old.title, old.artists, old.album, old.title_py, old.artists_py, old.album_py);
  INSERT INTO tracks_fts(rowid, title, artists, album, title_py, artists_py, album_py)
    VALUES (new.id, new.title, new.artists, new.album, new.title_py, new.artists_py, new.album_py);
END;
)SQL";

// Dropped before the names are rewritten, so rebuildNames' updates do not run tracks_au against
// the old full-text table or one that has just been dropped. kSearchIndex creates them again
// afterwards.
constexpr const char* kDropSearchTriggers = R"SQL(
DROP TRIGGER IF EXISTS tracks_ai; DROP TRIGGER IF EXISTS tracks_ad; DROP TRIGGER IF EXISTS tracks_au;
)SQL";
// kSearchIndex then recreates the table empty, and createSchema refills it from tracks in one pass
// with the 'rebuild' command.
constexpr const char* kDropSearchIndex = "DROP TABLE IF EXISTS tracks_fts;";

// SQLite only accepts ADD COLUMN with NOT NULL when there is a non-null default, so existing rows
// start with empty forms until rebuildNames fills them.
constexpr const char* kAddPinyinColumns = R"SQL(
ALTER TABLE tracks ADD COLUMN title_py TEXT NOT NULL DEFAULT '';
ALTER TABLE tracks ADD COLUMN artists_py TEXT NOT NULL DEFAULT '';
ALTER TABLE tracks ADD COLUMN album_py TEXT NOT NULL DEFAULT '';
)SQL";

constexpr const char* kAddTitleKeyColumn = "ALTER TABLE tracks ADD COLUMN title_key TEXT NOT NULL DEFAULT '';";

// Every track of an upgraded index is pending: measured in the background.
constexpr const char* kAddLoudnessColumns = R"SQL(
ALTER TABLE tracks ADD COLUMN loudness_source INTEGER NOT NULL DEFAULT 0;
ALTER TABLE tracks ADD COLUMN loudness REAL;
ALTER TABLE tracks ADD COLUMN true_peak REAL;
)SQL";
// Finds the tracks still to be measured without reading the whole table.
constexpr const char* kPendingIndex =
    "CREATE INDEX IF NOT EXISTS tracks_pending ON tracks(id) WHERE loudness_source = 0;";

// meta is dropped too, so no old schema or han_text value survives into the rebuilt index.
constexpr const char* kDropAll = R"SQL(
DROP TABLE IF EXISTS tracks_fts; DROP TABLE IF EXISTS tracks; DROP TABLE IF EXISTS skipped;
DROP TABLE IF EXISTS playlists; DROP TABLE IF EXISTS meta;
)SQL";

// A prepared statement that resets itself when it goes out of scope.
class Stmt {
public:
    // Does not own the statement and never finalizes it. The cache, a Reader or the calling
    // function does that. Resetting and clearing at scope end lets a cached statement be reused
    // with no leftover bindings.
    explicit Stmt(sqlite3_stmt* s) : m_s(s) {}
    ~Stmt()
    {
        // prepare() returns nullptr on failure, and callers test the wrapper with operator bool
        // before they use it.
        if (m_s) {
            sqlite3_reset(m_s);
            sqlite3_clear_bindings(m_s);
        }
    }
    explicit operator bool() const { return m_s != nullptr; }
    Stmt& bind(int i, int64_t v)
    {
        sqlite3_bind_int64(m_s, i, v);
        return *this;
    }
    Stmt& bind(int i, std::string_view v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as joinArtists(...) may
        // be destroyed before the statement is stepped.
        sqlite3_bind_text(m_s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Returns false both at the end of the rows and on an error, so read loops stop on either.
    bool row() { return sqlite3_step(m_s) == SQLITE_ROW; }
    // Also accepts a row, for statements with RETURNING or SELECTs whose rows are not read.
    bool run()
    {
        int rc = sqlite3_step(m_s);
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    int64_t integer(int col) { return sqlite3_column_int64(m_s, col); }
    std::string text(int col)
    {
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_s, col));
        // A NULL column gives a null pointer and so an empty string. The byte count keeps any
        // embedded zero bytes.
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(m_s, col))) : std::string();
    }

    // Keeps the bindings. It is used in loops where every parameter is bound again on each pass.
    void reset() { sqlite3_reset(m_s); }

private:
    sqlite3_stmt* m_s;
};

// Inverse of splitJoined, provided no name contains kArtistSeparator. For example, {"A", "B"}
// becomes "A", the separator, then "B".
std::string joinArtists(const std::vector<std::string>& artists)
{
    std::string out;
    for (const auto& a : artists) {
        if (!out.empty())
            out += kArtistSeparator;
        out += a;
    }
    return out;
}

// The pinyin forms of each artist apart, so that initials never run from one
// artist's name into the next.
std::string artistsPinyin(const std::vector<std::string>& artists)
{
    std::string out;
    for (const auto& a : artists) {
        std::string forms = pinyinForms(a);
        if (!forms.empty())
            out += (out.empty() ? "" : " ") + forms;
    }
    return out;
}

// An empty string gives no names at all, not one empty name. Because the loop runs while start <=
// size, a trailing separator yields a trailing empty name: "A" followed by the separator gives
// {"A", ""}.
std::vector<std::string> splitJoined(const std::string& s)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size() && !s.empty()) {
        size_t end = s.find(kArtistSeparator, start);
        if (end == std::string::npos)
            end = s.size();
        out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Every connection comes from here, so each one knows the tokenizer and rank function that the
// FTS5 table and the search statements name. With NOMUTEX, each connection must be used by only
// one thread at a time.
sqlite3* openConnection(const std::string& path, std::string& error)
{
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can return a handle even on failure, and that handle must still be
        // closed. A null handle means allocation failed.
        error = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return nullptr;
    }
    // Waits up to 5 s for locks held by the other connections before giving up with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    if (!registerBigramTokenizer(db) || !registerSearchRank(db)) {
        error = "FTS5 is not available";
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

} // namespace

// One pooled read connection and its statements. The destructor finalizes the statements before
// closing, because sqlite3_close refuses a connection that still has statements. Finalizing a null
// statement does nothing.
struct CatalogDb::Reader {
    sqlite3* db = nullptr;
    sqlite3_stmt* search = nullptr;
    sqlite3_stmt* searchNamesFirst = nullptr;
    sqlite3_stmt* lyrics = nullptr;
    sqlite3_stmt* loudness = nullptr;
    ~Reader()
    {
        sqlite3_finalize(search);
        sqlite3_finalize(searchNamesFirst);
        sqlite3_finalize(lyrics);
        sqlite3_finalize(loudness);
        sqlite3_close(db);
    }
};

CatalogDb::CatalogDb(std::string path) : m_path(std::move(path)) {}

// Readers close first. close_v2 accepts a null or still-busy loudness connection. The cached
// statements are finalized before the writer is closed.
CatalogDb::~CatalogDb()
{
    m_readers.clear();
    sqlite3_close_v2(m_loudnessWriter);
    for (auto& [sql, stmt] : m_statements)
        sqlite3_finalize(stmt);
    sqlite3_close(m_writer);
}

// Returns nullptr with `error` set when the writer cannot be opened or the schema cannot be made.
// The unique_ptr then frees the half-built object. The schema is settled before any reader
// connection exists.
std::unique_ptr<CatalogDb> CatalogDb::open(const std::string& path, std::string& error, const LogFn& log)
{
    std::unique_ptr<CatalogDb> db(new CatalogDb(path));
    db->m_writer = openConnection(path, error);
    if (!db->m_writer || !db->createSchema(error, log))
        return nullptr;
    // ICU compiles a transform on first use. Every search folds its keywords
    // to simplified characters, so that one is made now, beside the folder
    // walk, not in the first request. Han-Latin (half a second) waits for the
    // first name it has to read: a start with nothing new never needs it.
    db->m_warmUp = std::async(std::launch::async, [] { simplifiedChar(U'體'); });
    return db;
}

// Copies SQLite's message into `error` and frees it. "database error" is used when SQLite gives no
// text.
bool CatalogDb::exec(const char* sql, std::string& error)
{
    char* msg = nullptr;
    if (sqlite3_exec(m_writer, sql, nullptr, nullptr, &msg) == SQLITE_OK)
        return true;
    error = msg ? msg : "database error";
    sqlite3_free(msg);
    return false;
}

// Empty when the key is missing or the query cannot be prepared. This one-off statement is
// finalized here, after Stmt has reset it, rather than kept in the cache.
std::string CatalogDb::metaValue(const char* key)
{
    std::string value;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(m_writer, "SELECT value FROM meta WHERE key=?1", -1, &s, nullptr) == SQLITE_OK) {
        Stmt stmt(s);
        if (stmt.bind(1, std::string_view(key)).row())
            value = stmt.text(0);
    }
    sqlite3_finalize(s);
    return value;
}

// WAL is set before BEGIN because the journal mode cannot change inside a transaction. Everything
// after BEGIN either commits together or is rolled back, leaving the old layout untouched.
bool CatalogDb::createSchema(std::string& error, const LogFn& log)
{
    if (!exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", error) || !exec("BEGIN IMMEDIATE", error))
        return false;
    bool hasMeta = false;
    {
        Stmt s(prepare("SELECT 1 FROM sqlite_master WHERE name='meta'"));
        hasMeta = s && s.row();
    }
    // Without a meta table the file is new: the version is empty and nothing is dropped or
    // upgraded.
    std::string version = hasMeta ? metaValue("schema") : std::string();
    // The flags cascade: version "2" sets all three, "3" sets title key and loudness, "4" sets
    // loudness alone.
    const bool withoutPinyin = version == kSchemaWithoutPinyin;
    const bool withoutTitleKey = withoutPinyin || version == kSchemaWithoutTitleKey;
    const bool withoutLoudness = withoutTitleKey || version == kSchemaWithoutLoudness;
    Rebuild rebuild = Rebuild::None;
    bool ok = true;
    // For example, a version "1" or "6" index is dropped whole, while "2" to "5" are kept and
    // upgraded.
    if (!version.empty() && version != kSchemaVersion && !withoutLoudness) {
        // The index is derived from the music folder, so another layout is
        // simply rebuilt by the next scan.
        ok = exec(kDropAll, error);
    } else if (!version.empty()) {
        // Other transforms would give other tokens and keys than the index
        // holds. The triggers are made anew in any case: the update trigger
        // leaves the full-text index alone when only the key changes.
        if (withoutPinyin || metaValue("han_text") != hanTextVersion())
            rebuild = Rebuild::All;
        else if (withoutTitleKey)
            rebuild = Rebuild::TitleKeys;
        // Each step runs only when it is needed, and && stops at the first failure. The triggers
        // and the full-text table go before the columns are added.
        ok = (rebuild == Rebuild::None || exec(kDropSearchTriggers, error)) &&
             (rebuild != Rebuild::All || exec(kDropSearchIndex, error)) &&
             (!withoutPinyin || exec(kAddPinyinColumns, error)) &&
             (!withoutTitleKey || exec(kAddTitleKeyColumn, error)) &&
             (!withoutLoudness || exec(kAddLoudnessColumns, error));
    }
    // The order matters: create missing tables, then rewrite names while no triggers exist, then
    // build the plain indexes, then recreate the triggers and full-text table, and finally refill
    // it from tracks when it was dropped.
    ok = ok && exec(kSchema, error) && (rebuild == Rebuild::None || rebuildNames(rebuild, log)) &&
         exec(kTitleKeyIndex, error) && exec(kPendingIndex, error) && exec(kSearchIndex, error) &&
         (rebuild != Rebuild::All || exec("INSERT INTO tracks_fts(tracks_fts) VALUES('rebuild')", error));
    if (ok) {
        // Recording han_text lets a later change of the Han transforms be detected on the next
        // open and force Rebuild::All.
        std::string setVersion = std::string("INSERT OR REPLACE INTO meta(key, value) VALUES ('schema', '") +
                                 kSchemaVersion + "'), ('han_text', '" + hanTextVersion() + "')";
        ok = exec(setVersion.c_str(), error) && exec("COMMIT", error);
    }
    // The rollback's own error is ignored, so `error` keeps the first failure.
    if (!ok) {
        std::string ignored;
        exec("ROLLBACK", ignored);
        return false;
    }
    // Logged only after the commit has succeeded.
    if (rebuild != Rebuild::None && log)
        log("搜索索引已重建");
    return true;
}

// Reads every row into memory first, so no SELECT cursor stays open on the table while it is
// updated. Runs inside createSchema's transaction. Returns false at the first failed UPDATE, and
// the caller then rolls everything back.
bool CatalogDb::rebuildNames(Rebuild what, const LogFn& log)
{
    struct Names {
        int64_t id;
        std::string title, artists, album;
    };
    std::vector<Names> rows;
    {
        // Scoped so the SELECT is reset before the updates begin.
        Stmt s(prepare("SELECT id, title, artists, album FROM tracks"));
        while (s && s.row())
            rows.push_back({s.integer(0), s.text(1), s.text(2), s.text(3)});
    }
    const bool pinyin = what == Rebuild::All;
    if (log)
        log((pinyin ? "为拼音搜索重建索引：" : "为标题搜索更新索引：") + std::to_string(rows.size()) + " 首歌曲");
    const auto started = std::chrono::steady_clock::now();
    auto lastReport = started;
    // Parameters 3 to 5 exist only in the pinyin form and are bound only then.
    Stmt s(prepare(pinyin ? "UPDATE tracks SET title_key=?2, title_py=?3, artists_py=?4, album_py=?5 WHERE id=?1"
                          : "UPDATE tracks SET title_key=?2 WHERE id=?1"));
    for (size_t i = 0; i < rows.size(); ++i) {
        const Names& n = rows[i];
        s.bind(1, n.id).bind(2, searchKey(n.title));
        if (pinyin)
            s.bind(3, pinyinForms(n.title))
                .bind(4, artistsPinyin(splitJoined(n.artists)))
                .bind(5, pinyinForms(n.album));
        if (!s.run())
            return false;
        // Bindings stay; every parameter of the chosen form is bound again on the next pass.
        s.reset();
        auto now = std::chrono::steady_clock::now();
        if (log && now - lastReport >= std::chrono::seconds(1)) {
            lastReport = now;
            double secs = std::chrono::duration<double>(now - started).count();
            // secs is at least one second here, since a report waits a second after the start. For
            // example, 5000 rows in 2.5 s logs 2000 per second.
            log("重建索引进度 " + std::to_string(i + 1) + "/" + std::to_string(rows.size()) + "，每秒 " +
                std::to_string(static_cast<long>((i + 1) / secs)) + " 首");
        }
    }
    return true;
}

// A failed prepare is not cached, so the same SQL is tried again on the next call. Cached
// statements live until the destructor.
sqlite3_stmt* CatalogDb::prepare(const char* sql)
{
    // Statements are prepared once and found again by their text.
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return it->second;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(m_writer, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
        return nullptr;
    m_statements.emplace(sql, s);
    return s;
}

// IMMEDIATE takes the write lock at BEGIN, so any wait for the loudness writer happens here and
// not midway through the scan's changes.
bool CatalogDb::beginWrite()
{
    return sqlite3_exec(m_writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool CatalogDb::commitWrite()
{
    return sqlite3_exec(m_writer, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Paths are UNIQUE in tracks, so each key is written once.
std::unordered_map<std::string, CatalogDb::FileState> CatalogDb::trackFiles()
{
    std::unordered_map<std::string, FileState> out;
    Stmt s(prepare("SELECT path, id, size, mtime, side_sig FROM tracks"));
    while (s && s.row())
        out[s.text(0)] = FileState{s.integer(1), s.integer(2), s.integer(3), s.text(4)};
    return out;
}

// Skipped files have no track, so id is 0 and the side signature is empty.
std::unordered_map<std::string, CatalogDb::FileState> CatalogDb::skippedFiles()
{
    std::unordered_map<std::string, FileState> out;
    Stmt s(prepare("SELECT path, size, mtime FROM skipped"));
    while (s && s.row())
        out[s.text(0)] = FileState{0, s.integer(1), s.integer(2), {}};
    return out;
}

// Upserts by path, so a changed file keeps its id, and RETURNING gives that id in both cases. In
// DO UPDATE, the bare size and mtime are the stored row's old values. For example, stored 4000/100
// against new 4000/100 keeps loudness_source, while a new mtime of 101 sets it to 0, making the
// track pending again. Returns 0 when the statement fails.
int64_t CatalogDb::saveTrack(const Track& t)
{
    Stmt s(prepare(
        "INSERT INTO tracks(path, size, mtime, side_sig, title, artists, album, album_artist, genre, year, track_no, "
        "duration_ms, bitrate, language, cover, cover_path, lyrics, added, title_py, artists_py, album_py, title_key) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22) "
        "ON CONFLICT(path) DO UPDATE SET size=excluded.size, mtime=excluded.mtime, side_sig=excluded.side_sig, "
        "title=excluded.title, artists=excluded.artists, album=excluded.album, album_artist=excluded.album_artist, "
        "genre=excluded.genre, year=excluded.year, track_no=excluded.track_no, duration_ms=excluded.duration_ms, "
        "bitrate=excluded.bitrate, language=excluded.language, cover=excluded.cover, "
        "cover_path=excluded.cover_path, lyrics=excluded.lyrics, title_py=excluded.title_py, "
        "artists_py=excluded.artists_py, album_py=excluded.album_py, title_key=excluded.title_key, "
        // Other audio is measured again; new lyrics or a new folder picture change nothing.
        "loudness_source=CASE WHEN size=excluded.size AND mtime=excluded.mtime THEN loudness_source ELSE 0 END "
        "RETURNING id"));
    if (!s)
        return 0;
    s.bind(1, t.path).bind(2, t.size).bind(3, t.mtime).bind(4, t.sideSig).bind(5, t.title);
    s.bind(6, joinArtists(t.artists)).bind(7, t.album).bind(8, t.albumArtist).bind(9, t.genre);
    s.bind(10, int64_t{t.year}).bind(11, int64_t{t.trackNo}).bind(12, t.durationMs).bind(13, int64_t{t.bitrate});
    s.bind(14, t.language).bind(15, static_cast<int64_t>(t.cover)).bind(16, t.coverPath).bind(17, t.lyrics);
    s.bind(18, t.added).bind(19, pinyinForms(t.title)).bind(20, artistsPinyin(t.artists));
    s.bind(21, pinyinForms(t.album)).bind(22, searchKey(t.title));
    return s.row() ? s.integer(0) : 0;
}

void CatalogDb::removeTrack(const std::string& path)
{
    Stmt s(prepare("DELETE FROM tracks WHERE path = ?1"));
    if (s)
        s.bind(1, path).run();
}

void CatalogDb::saveSkipped(const std::string& path, int64_t size, int64_t mtime, const std::string& reason)
{
    Stmt s(prepare("INSERT OR REPLACE INTO skipped(path, size, mtime, reason) VALUES (?1, ?2, ?3, ?4)"));
    if (s)
        s.bind(1, path).bind(2, size).bind(3, mtime).bind(4, reason).run();
}

void CatalogDb::removeSkipped(const std::string& path)
{
    Stmt s(prepare("DELETE FROM skipped WHERE path = ?1"));
    if (s)
        s.bind(1, path).run();
}

// Returns the existing id for `key`, or inserts the key and returns its new id. Returns 0 when
// both steps fail.
int64_t CatalogDb::playlistId(const std::string& key)
{
    {
        Stmt s(prepare("SELECT id FROM playlists WHERE key = ?1"));
        if (s && s.bind(1, key).row())
            return s.integer(0);
    }
    Stmt s(prepare("INSERT INTO playlists(key) VALUES (?1) RETURNING id"));
    return s && s.bind(1, key).row() ? s.integer(0) : 0;
}

// Only a flag says whether lyrics exist; the text itself is read later through lyrics(id).
std::vector<Track> CatalogDb::loadTracks()
{
    std::vector<Track> out;
    Stmt s(prepare("SELECT id, path, size, mtime, side_sig, title, artists, album, album_artist, genre, year, "
                   "track_no, duration_ms, bitrate, language, cover, cover_path, lyrics != '', added "
                   "FROM tracks ORDER BY id"));
    while (s && s.row()) {
        Track t;
        t.id = s.integer(0);
        t.path = s.text(1);
        t.size = s.integer(2);
        t.mtime = s.integer(3);
        t.sideSig = s.text(4);
        t.title = s.text(5);
        t.artists = splitJoined(s.text(6));
        t.album = s.text(7);
        t.albumArtist = s.text(8);
        t.genre = s.text(9);
        t.year = static_cast<int>(s.integer(10));
        t.trackNo = static_cast<int>(s.integer(11));
        t.durationMs = s.integer(12);
        t.bitrate = static_cast<int>(s.integer(13));
        t.language = s.text(14);
        t.cover = static_cast<CoverSource>(s.integer(15));
        t.coverPath = s.text(16);
        t.hasLyrics = s.integer(17) != 0;
        t.added = s.integer(18);
        out.push_back(std::move(t));
    }
    return out;
}

// Idle readers are reused last-in, first-out. A new one is opened outside the lock, so other
// threads are not kept waiting. It returns nullptr when opening or any prepare fails, and the
// unique_ptr then closes the connection. Every reader stays in m_readers until the destructor, so
// the pool never shrinks.
CatalogDb::Reader* CatalogDb::acquireReader()
{
    {
        std::lock_guard lock(m_readersMutex);
        if (!m_idleReaders.empty()) {
            Reader* r = m_idleReaders.back();
            m_idleReaders.pop_back();
            return r;
        }
    }
    std::string error;
    auto reader = std::make_unique<Reader>();
    reader->db = openConnection(m_path, error);
    if (!reader->db)
        return nullptr;
    // query_only makes the connection refuse any write.
    sqlite3_exec(reader->db, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
    // Ranking costs time for every match, so a keyword that matches a large
    // part of a big library ranks only its first kRankedMatches matches.
    // Equal ranks keep the order of the ids, so pages never overlap.
    auto ranked = [](const char* match) {
        // `match` is a parameter name such as "?1", placed into the SQL text. ?4 carries the
        // phrase information blob that the rank function reads.
        return std::string("SELECT rowid, ") + kSearchRankName + "(tracks_fts, ?4) AS tier FROM tracks_fts " +
               "WHERE tracks_fts MATCH " + match + " LIMIT " + std::to_string(kRankedMatches);
    };
    // The exact title and the titles that start with the keywords must come
    // first however many other names hold them: they are looked up by their
    // key, an ordinary index, as many as kTitleCandidates (nearest to the
    // keywords first). Every title found so also matches the full-text query.
    const std::string titles = "SELECT id AS rowid, CASE WHEN title_key = ?6 THEN " + std::to_string(TierExactTitle) +
                               " ELSE " + std::to_string(TierTitlePrefix) +
                               " END AS tier FROM tracks WHERE title_key >= ?6 AND title_key < ?7 "
                               "ORDER BY title_key LIMIT " +
                               std::to_string(kTitleCandidates);
    // A row found twice keeps its better rank.
    auto merged = [&](const std::string& branches) {
        // A track found by several branches keeps its smallest tier. For example, one that is both
        // ranked and a title-prefix candidate appears once, under the better tier. Ties fall back
        // to rowid. ?2 and ?3 page the final list.
        return "SELECT rowid FROM (SELECT rowid, MIN(tier) AS tier FROM (" + branches + " UNION ALL SELECT * FROM (" +
               titles + ")) GROUP BY rowid) ORDER BY tier, rowid LIMIT ?2 OFFSET ?3";
    };
    std::string search = merged("SELECT * FROM (" + ranked("?1") + ")");
    // A short Latin keyword starts the pinyin of many names, which could fill
    // the ranked matches; so the names that hold the keyword itself are
    // ranked too, however many the others are.
    std::string namesFirst =
        merged("SELECT * FROM (" + ranked("?1") + ") UNION ALL SELECT * FROM (" + ranked("?5") + ")");
    // The return codes are not checked here; any statement left null is caught just below.
    sqlite3_prepare_v3(reader->db, search.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &reader->search, nullptr);
    sqlite3_prepare_v3(reader->db, namesFirst.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &reader->searchNamesFirst,
                       nullptr);
    sqlite3_prepare_v3(reader->db, "SELECT lyrics FROM tracks WHERE id = ?1", -1, SQLITE_PREPARE_PERSISTENT,
                       &reader->lyrics, nullptr);
    // Only measured or tagged values count. A track with any other source gives no row, so
    // loudness() returns nullopt.
    const std::string loudness = "SELECT loudness, true_peak FROM tracks WHERE id = ?1 AND loudness_source IN (" +
                                 std::to_string(static_cast<int>(LoudnessSource::Measured)) + "," +
                                 std::to_string(static_cast<int>(LoudnessSource::Tag)) + ")";
    sqlite3_prepare_v3(reader->db, loudness.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &reader->loudness, nullptr);
    if (!reader->search || !reader->searchNamesFirst || !reader->lyrics || !reader->loudness)
        return nullptr;
    // Added to the owned list only after every statement has been prepared.
    std::lock_guard lock(m_readersMutex);
    m_readers.push_back(std::move(reader));
    return m_readers.back().get();
}

// The pointer must come from acquireReader. Its statements have already been reset by Stmt,
// because each use ends before the release.
void CatalogDb::releaseReader(Reader* reader)
{
    std::lock_guard lock(m_readersMutex);
    m_idleReaders.push_back(reader);
}

// Parameters: 1 is the match, 2 and 3 are the page, 4 is the phrase blob, 5 is the names-only
// match, and 6 and 7 bound the title-key range.
std::vector<int64_t> CatalogDb::search(const SearchQuery& query, int limit, int offset)
{
    std::vector<int64_t> ids;
    if (query.match.empty() || limit <= 0)
        return ids;
    Reader* r = acquireReader();
    if (!r)
        return ids;
    {
        bool namesFirst = !query.nameMatch.empty();
        sqlite3_stmt* stmt = namesFirst ? r->searchNamesFirst : r->search;
        Stmt s(stmt);
        s.bind(1, query.match).bind(2, int64_t{limit}).bind(3, int64_t{offset});
        // Stmt has no blob bind, so this goes straight to the statement. Stmt still clears it on
        // scope exit.
        sqlite3_bind_blob(stmt, 4, query.phraseInfo.data(), static_cast<int>(query.phraseInfo.size()),
                          SQLITE_TRANSIENT);
        if (namesFirst)
            s.bind(5, query.nameMatch);
        // Every key that starts with the title key is below this one: the
        // last byte of UTF-8 text is never 0xFF.
        std::string keyEnd = query.titleKey;
        // Example: "love" becomes "lovf", so the range ["love", "lovf") holds "love" and "love
        // me". An empty key gives the empty range ["", ""), and the title branch then finds
        // nothing.
        if (!keyEnd.empty())
            keyEnd.back() = static_cast<char>(static_cast<unsigned char>(keyEnd.back()) + 1);
        s.bind(6, query.titleKey).bind(7, keyEnd);
        // Stops at the end of the rows or at an error, returning whatever was read so far.
        while (s.row())
            ids.push_back(s.integer(0));
    }
    // Released only after the Stmt scope has reset the statement, so the next borrower finds it
    // idle.
    releaseReader(r);
    return ids;
}

// An empty result does not distinguish an unknown id, a track without lyrics and a failed reader.
std::string CatalogDb::lyrics(int64_t id)
{
    Reader* r = acquireReader();
    if (!r)
        return {};
    std::string text;
    {
        Stmt s(r->lyrics);
        if (s.bind(1, id).row())
            text = s.text(0);
    }
    releaseReader(r);
    return text;
}

std::optional<Loudness> CatalogDb::loudness(int64_t id)
{
    Reader* r = acquireReader();
    if (!r)
        return std::nullopt;
    std::optional<Loudness> out;
    {
        Stmt s(r->loudness);
        if (s.bind(1, id).row())
            out = Loudness{sqlite3_column_double(r->loudness, 0), sqlite3_column_double(r->loudness, 1)};
    }
    releaseReader(r);
    return out;
}

// A separate connection, opened on first use under m_loudnessMutex, so background measuring never
// shares the scan's writer. Its WHERE clause has the same condition as kPendingIndex, so SQLite
// can use that partial index. The statement is prepared and finalized on each call.
std::vector<CatalogDb::PendingTrack> CatalogDb::pendingLoudness()
{
    std::vector<PendingTrack> out;
    std::lock_guard lock(m_loudnessMutex);
    std::string error;
    // A failed open leaves the pointer null, so the next call tries again.
    if (!m_loudnessWriter && !(m_loudnessWriter = openConnection(m_path, error)))
        return out;
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(m_loudnessWriter, "SELECT id, path, size, mtime FROM tracks WHERE loudness_source = 0",
                           -1, &raw, nullptr) != SQLITE_OK)
        return out;
    {
        Stmt s(raw);
        while (s.row())
            out.push_back({s.integer(0), s.text(1), s.integer(2), s.integer(3)});
    }
    sqlite3_finalize(raw);
    return out;
}

// Writes a whole batch in one transaction. A row is updated only if its size and mtime still
// match. For example, a track read as pending at mtime 100 and rescanned at 105 matches no row:
// run() still succeeds, and the track stays pending from saveTrack's reset.
bool CatalogDb::saveLoudness(const std::vector<LoudnessResult>& results)
{
    std::lock_guard lock(m_loudnessMutex);
    std::string error;
    if (!m_loudnessWriter && !(m_loudnessWriter = openConnection(m_path, error)))
        return false;
    if (sqlite3_exec(m_loudnessWriter, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    sqlite3_stmt* raw = nullptr;
    bool ok = sqlite3_prepare_v2(m_loudnessWriter,
                                 "UPDATE tracks SET loudness_source = ?2, loudness = ?3, true_peak = ?4 "
                                 "WHERE id = ?1 AND size = ?5 AND mtime = ?6",
                                 -1, &raw, nullptr) == SQLITE_OK;
    for (size_t i = 0; ok && i < results.size(); ++i) {
        const LoudnessResult& r = results[i];
        // A new Stmt each pass resets and clears the bindings, so a result without a value leaves
        // ?3 and ?4 NULL instead of the previous result's numbers.
        Stmt s(raw);
        s.bind(1, r.track.id).bind(2, static_cast<int64_t>(r.source)).bind(5, r.track.size).bind(6, r.track.mtime);
        if (r.source == LoudnessSource::Measured || r.source == LoudnessSource::Tag) {
            sqlite3_bind_double(raw, 3, r.value.integrated);
            sqlite3_bind_double(raw, 4, r.value.truePeak);
        }
        ok = s.run();
    }
    sqlite3_finalize(raw);
    // Any failure rolls back the whole batch, and the function returns false.
    ok = ok && sqlite3_exec(m_loudnessWriter, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok)
        sqlite3_exec(m_loudnessWriter, "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
}

} // namespace lirune::catalog
