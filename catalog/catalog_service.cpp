/*
 * Runs the catalogue service: start opens the index, optionally scans the music folder, builds the
 * library and request context, then registers routes on an httplib server. Requests reach that
 * server only through an HttpGate, which runs on a thread of its own. Impl owns every piece. stop
 * releases the pieces roughly in the reverse order of their creation, with the gate first and the
 * database last. scanMutex is shared by rescan and stop, so the database is not released while a
 * rescan still uses it. Loudness measuring begins only once the service is already answering.
 */
#include "catalog_service.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <httplib.h>

#include "avatar_store.h"
#include "catalog_context.h"
#include "http_gate.h"
#include "loudness_analyzer.h"
#include "text_util.h"

namespace fs = std::filesystem;

namespace lirune::catalog {
namespace {

// The routes, answering requests the gate has read the heads of.
class RouteServer : public httplib::Server {
public:
    // Passes a stream whose request head the gate has already read to httplib's own request
    // processing, with no per-request setup hook; `closed` reports back whether the connection
    // ended.
    bool answer(httplib::Stream& stream, bool close, bool& closed)
    {
        return process_request(stream, close, closed, nullptr);
    }
    // httplib stops streaming an answer once its own listening socket is
    // gone; the gate listens instead, so this marks the service open.
    void setOpen(bool open) { svr_sock_ = open ? 0 : INVALID_SOCKET; }
};

// Lists this host's IPv4 interface addresses, leaving out loopback ones; an empty list comes back
// when the interfaces cannot be read.
std::vector<std::string> lanAddresses()
{
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // Interfaces with no address, or with a non-IPv4 one, are skipped, so IPv6 addresses are
        // never listed.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char buf[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, buf, sizeof buf);
        if (std::string_view(buf).substr(0, 4) != "127.")
            out.push_back(buf);
    }
    freeifaddrs(list);
    return out;
}

} // namespace

struct CatalogService::Impl {
    CatalogConfig config;
    std::unique_ptr<CatalogDb> db;
    std::unique_ptr<CatalogContext> ctx;
    std::unique_ptr<AvatarStore> avatars;
    std::unique_ptr<LoudnessAnalyzer> analyzer;
    std::unique_ptr<RouteServer> server;
    std::unique_ptr<HttpGate> gate;
    std::thread thread;
    // These are atomic because port() and isRunning() may read them from threads other than the
    // one calling start or stop.
    std::atomic<uint16_t> port{0};
    std::atomic<bool> running{false};
    mutable std::mutex errorMutex;
    std::string error;
    // Held by rescan for the whole scan and by stop before it releases the analyzer and database.
    std::mutex scanMutex;

    void log(const std::string& line) const
    {
        if (config.log)
            config.log(line);
    }
    // Returns false so that start can end with `return d.fail(...)`.
    bool fail(const std::string& message)
    {
        log(message);
        std::lock_guard lock(errorMutex);
        error = message;
        return false;
    }
    void reloadLibrary()
    {
        // Playlist ids are created inside one transaction.
        db->beginWrite();
        // Every playlist key met while building asks the database for its id inside the open write
        // transaction; the finished library then replaces the context's one.
        auto lib = Library::build(db->loadTracks(), [this](const std::string& key) { return db->playlistId(key); });
        db->commitWrite();
        ctx->setLibrary(std::move(lib));
    }
    void logAddresses() const
    {
        std::string p = std::to_string(port.load());
        if (config.bindAddress != "0.0.0.0" && config.bindAddress != "::") {
            log("曲库服务地址：http://" + config.bindAddress + ":" + p + "/");
            return;
        }
        auto addresses = lanAddresses();
        addresses.insert(addresses.begin(), "127.0.0.1");
        for (const auto& a : addresses)
            log("曲库服务地址：http://" + a + ":" + p + "/");
    }
};

CatalogService::CatalogService() : m_impl(std::make_unique<Impl>()) {}

CatalogService::~CatalogService()
{
    stop();
}

std::string CatalogService::defaultDatabasePath(const std::string& musicDir)
{
    fs::path base;
    // The base directory is $XDG_CACHE_HOME when it is set and non-empty, then $HOME/.cache, then
    // the system temporary directory.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = fs::path(home) / ".cache";
    else
        base = fs::temp_directory_path();
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(fs::absolute(musicDir, ec), ec);
    char name[64];
    // The name holds 16 hex digits of the hash of the canonicalised path, so one folder reached by
    // different relative paths maps to the same index file.
    std::snprintf(name, sizeof name, "catalog-%016llx.sqlite",
                  static_cast<unsigned long long>(stableHash(canonical.string())));
    return (base / "lirune" / name).string();
}

bool CatalogService::start(const CatalogConfig& config)
{
    // A second start first releases everything the first one built.
    stop();
    Impl& d = *m_impl;
    d.config = config;
    // The scan, a rescan and the loudness workers log from threads of their
    // own; the caller's log function is called by one of them at a time.
    if (config.log)
        d.config.log = [inner = config.log, mutex = std::make_shared<std::mutex>()](const std::string& line) {
            std::lock_guard lock(*mutex);
            inner(line);
        };
    {
        std::lock_guard lock(d.errorMutex);
        d.error.clear();
    }
    std::error_code ec;
    fs::path music = fs::absolute(config.musicDir, ec);
    // An empty folder name always fails; the folder must exist only when a scan is asked for.
    if (config.musicDir.empty() || (config.scan && !fs::is_directory(music, ec)))
        return d.fail("音乐目录不存在或不可读：" + config.musicDir);

    std::string dbPath = config.dbPath.empty() ? defaultDatabasePath(config.musicDir) : config.dbPath;
    // A failure here is not checked; open then reports the unusable path.
    if (fs::path parent = fs::path(dbPath).parent_path(); !parent.empty())
        fs::create_directories(parent, ec);
    std::string error;
    d.db = CatalogDb::open(dbPath, error, d.config.log);
    if (!d.db)
        return d.fail("无法打开曲库索引 " + dbPath + "：" + error);
    d.log("曲库索引：" + dbPath);

    if (config.scan) {
        Scanner scanner(*d.db, music, d.config.log);
        // A failed scan releases the index, so that no half-started service is left behind.
        if (!scanner.run(config.rescan)) {
            d.db.reset();
            return d.fail("扫描音乐目录失败：" + music.string());
        }
    }

    fs::path emoticonDir = config.emoticonDir.empty() ? music / "emoticons" : fs::path(config.emoticonDir);
    std::unique_ptr<EmoticonIndex> emoticons;
    // A missing default emoticon folder is silent, while a missing configured one is logged.
    if (fs::is_directory(emoticonDir, ec))
        emoticons = std::make_unique<EmoticonIndex>(emoticonDir);
    else if (!config.emoticonDir.empty())
        d.log("表情目录不存在：" + config.emoticonDir);
    d.ctx = std::make_unique<CatalogContext>(*d.db, music, std::move(emoticons), config.maxRanges);
    d.avatars = std::make_unique<AvatarStore>(
        config.avatarDir.empty() ? fs::path(dbPath).parent_path() / "avatars" : fs::path(config.avatarDir),
        config.avatarFolderBytes);
    // The library has to exist before the routes and the gate can serve requests.
    d.reloadLibrary();

    d.server = std::make_unique<RouteServer>();
    // The only bodies the service takes are avatars: nobody makes it hold more.
    d.server->set_payload_max_length(AvatarStore::kMaxBytes + 64 * 1024);
    // Only for the Keep-Alive header it writes: the gate keeps the connections.
    d.server->set_keep_alive_timeout(std::max(1, config.keepAliveSeconds));
    d.server->set_keep_alive_max_count(HttpGate::kRequestsPerConnection);
    // Only a response that a route left without a body gets a JSON body such as {"code":404}.
    d.server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            res.set_content("{\"code\":" + std::to_string(res.status) + "}", "application/json; charset=utf-8");
    });
    // Any exception thrown by a handler becomes a 500 answer with a JSON body.
    d.server->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("{\"code\":500}", "application/json; charset=utf-8");
    });
    registerApiRoutes(*d.server, *d.ctx);
    registerRadioRoutes(*d.server, *d.ctx);
    registerMediaRoutes(*d.server, *d.ctx);
    registerAvatarRoutes(*d.server, *d.avatars, config.avatarUploadsPerMinute);
    registerAnnounceRoutes(*d.server, config.announceDir);

    GateLimits limits;
    limits.requestSeconds = config.requestSeconds;
    limits.connectionsPerAddress = config.connectionsPerAddress;
    limits.writeTimeoutSeconds = config.writeTimeoutSeconds;
    limits.keepAliveSeconds = config.keepAliveSeconds;
    // The callback holds a raw pointer to the server, which is why stop resets the gate before the
    // server.
    d.gate = std::make_unique<HttpGate>(limits, [server = d.server.get()](httplib::Stream& s, bool close, bool& closed) {
        return server->answer(s, close, closed);
    });
    // A positive result is the port actually bound, which also covers a request for port 0.
    const int bound = d.gate->bind(config.bindAddress, config.port);
    if (bound <= 0) {
        d.gate.reset();
        d.server.reset();
        d.ctx.reset();
        d.db.reset();
        return d.fail("无法监听端口 " + std::to_string(config.port) + "（" + config.bindAddress + "）");
    }
    d.port = static_cast<uint16_t>(bound);
    d.running = true;
    d.server->setOpen(true);
    // run blocks on this thread until stop calls gate->stop().
    d.thread = std::thread([&d] { d.gate->run(); });
    d.log("曲库共 " + std::to_string(trackCount()) + " 首歌曲");
    d.logAddresses();
    // Serving already: measurements fill in behind, an upgraded index's too.
    if (config.measureLoudness)
        d.analyzer = std::make_unique<LoudnessAnalyzer>(*d.db, music, d.config.log, config.loudnessThreads);
    return true;
}

// Each step checks for its piece first, so stop is harmless when nothing was started. The analyzer
// is reset before the database it was given, and the thread is joined before the server and
// context go away.
void CatalogService::stop()
{
    Impl& d = *m_impl;
    if (d.server)
        d.server->setOpen(false);
    if (d.gate)
        d.gate->stop();
    if (d.thread.joinable())
        d.thread.join();
    std::lock_guard scan(d.scanMutex);
    d.analyzer.reset();
    d.running = false;
    d.gate.reset();
    d.server.reset();
    d.ctx.reset();
    d.db.reset();
    d.port = 0;
}

bool CatalogService::isRunning() const
{
    return m_impl->running;
}

uint16_t CatalogService::port() const
{
    return m_impl->port;
}

std::string CatalogService::lastError() const
{
    std::lock_guard lock(m_impl->errorMutex);
    return m_impl->error;
}

bool CatalogService::loudnessSettled() const
{
    // This reports true when no analyzer exists, so it is also true when measuring is off or the
    // service is stopped.
    return !m_impl->analyzer || m_impl->analyzer->settled();
}

size_t CatalogService::trackCount() const
{
    auto* ctx = m_impl->ctx.get();
    // The count is 0 before start has built the context and library.
    return ctx && ctx->library() ? ctx->library()->tracks().size() : 0;
}

std::optional<ScanStats> CatalogService::rescan(bool force)
{
    Impl& d = *m_impl;
    std::lock_guard lock(d.scanMutex);
    if (!d.running || !d.db)
        return std::nullopt;
    Scanner scanner(*d.db, d.ctx->musicDir(), d.config.log);
    auto stats = scanner.run(force);
    // The library is rebuilt only after a successful scan, but the analyzer is woken in either
    // case so that it looks for pending tracks.
    if (stats)
        d.reloadLibrary();
    if (d.analyzer)
        d.analyzer->wake();
    return stats;
}

} // namespace lirune::catalog
