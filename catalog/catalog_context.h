#pragma once
// What the request handlers share: the current library snapshot, the index,
// the folders. Also the address rule for the URLs the service hands out.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "catalog_db.h"
#include "emoticon_index.h"
#include "library.h"

namespace httplib {
struct Request;
struct Response;
class Server;
} // namespace httplib

namespace lirune::catalog {

// The real path of `file` when it lies inside `realFolder` (a canonical
// path), through whatever links; nullopt otherwise or when it is missing.
std::optional<std::filesystem::path> insideFolder(const std::filesystem::path& realFolder,
                                                  const std::filesystem::path& file);

class CatalogContext {
public:
    CatalogContext(CatalogDb& db, std::filesystem::path musicDir, std::unique_ptr<EmoticonIndex> emoticons,
                   int maxRanges = 8)
        : m_db(db), m_musicDir(std::move(musicDir)), m_emoticons(std::move(emoticons)), m_maxRanges(maxRanges)
    {
        std::error_code ec;
        m_realMusicDir = std::filesystem::canonical(m_musicDir, ec);
    }

    std::shared_ptr<const Library> library() const
    {
        std::lock_guard lock(m_mutex);
        return m_library;
    }
    void setLibrary(std::shared_ptr<const Library> lib)
    {
        std::lock_guard lock(m_mutex);
        m_library = std::move(lib);
    }
    CatalogDb& db() { return m_db; }
    const std::filesystem::path& musicDir() const { return m_musicDir; }
    EmoticonIndex* emoticons() { return m_emoticons.get(); }
    int maxRanges() const { return m_maxRanges; } // 0: any number

    // The file at `relative` in the music folder, as its real path; nullopt
    // when it is missing or a link leads out of the folder.
    std::optional<std::filesystem::path> musicFile(const std::filesystem::path& relative) const
    {
        return insideFolder(m_realMusicDir, m_musicDir / relative);
    }

private:
    CatalogDb& m_db;
    std::filesystem::path m_musicDir;
    std::unique_ptr<EmoticonIndex> m_emoticons;
    int m_maxRanges;
    std::filesystem::path m_realMusicDir;
    mutable std::mutex m_mutex;
    std::shared_ptr<const Library> m_library;
};

// "http://" and the host the request was sent to (its Host header), so that
// a client on the LAN gets addresses it can reach; the local address of the
// connection when the header is missing or not a plain host[:port].
std::string baseUrl(const httplib::Request& req);

// A query value as a number, or `fallback` when it is missing or not one.
int64_t numberParam(const httplib::Request& req, const char* key, int64_t fallback);

// A comma-separated list of ids; values that are not ids are left out.
std::vector<int64_t> idListParam(const httplib::Request& req, const char* key, size_t max);

void setJson(httplib::Response& res, const std::string& body);

void registerApiRoutes(httplib::Server& server, CatalogContext& ctx);
void registerRadioRoutes(httplib::Server& server, CatalogContext& ctx);
void registerMediaRoutes(httplib::Server& server, CatalogContext& ctx);
class AvatarStore;
// `uploadsPerMinute` per address (0: any number).
void registerAvatarRoutes(httplib::Server& server, const AvatarStore& store, int uploadsPerMinute);
// The two update description files, read from `announceDir` on every request.
void registerAnnounceRoutes(httplib::Server& server, const std::string& announceDir);

} // namespace lirune::catalog
