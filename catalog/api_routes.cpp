// The music catalogue API and the lyric endpoint.
#include <algorithm>
#include <atomic>

#include <httplib.h>

#include "api_writer.h"
#include "bigram_tokenizer.h"
#include "catalog_context.h"
#include "text_util.h"

namespace fs = std::filesystem;

namespace lirune::catalog {
namespace {

constexpr size_t kMaxKeywordBytes = 256;
constexpr int64_t kMaxPageSize = 100;
constexpr int64_t kMaxOffset = 100000;

// Accepts only letters, digits, dots, hyphens, colons and brackets, so a Host value can name a
// host, port or IPv6 literal but cannot add a path, quotes or spaces to the URLs built from it.
bool isPlainHost(std::string_view host)
{
    if (host.empty() || host.size() > 255)
        return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == ':' || c == '[' || c == ']';
    });
}

} // namespace

// std::filesystem::canonical fails for a file that does not exist and resolves symlinks and "..",
// so the comparison below sees the real location. `realFolder` must already be canonical for the
// prefix test to mean anything.
std::optional<fs::path> insideFolder(const fs::path& realFolder, const fs::path& file)
{
    std::error_code ec;
    fs::path real = fs::canonical(file, ec);
    if (ec || realFolder.empty())
        return std::nullopt;
    // Compares whole path components, not characters. For example, folder /srv/music with file
    // /srv/music/../etc/x resolves to /srv/etc/x, which stops at "etc" versus "music" and is
    // refused. A sibling /srv/musicx also differs in a component.
    auto [folderEnd, fileIt] = std::mismatch(realFolder.begin(), realFolder.end(), real.begin(), real.end());
    if (folderEnd != realFolder.end())
        return std::nullopt;
    return real;
}

// Falls back to the socket's local address when the Host header is missing or has other
// characters.
std::string baseUrl(const httplib::Request& req)
{
    std::string host = req.get_header_value("Host");
    if (isPlainHost(host))
        return "http://" + host;
    std::string addr = req.local_addr.find(':') != std::string::npos ? "[" + req.local_addr + "]" : req.local_addr;
    return "http://" + addr + ":" + std::to_string(req.local_port);
}

// A missing or unparseable value gives `fallback`.
int64_t numberParam(const httplib::Request& req, const char* key, int64_t fallback)
{
    auto v = parseId(req.get_param_value(key));
    return v ? *v : fallback;
}

// Splits a comma list and skips pieces parseId rejects, so "3,x,5" gives 3 and 5. At most `max`
// ids are kept.
std::vector<int64_t> idListParam(const httplib::Request& req, const char* key, size_t max)
{
    std::vector<int64_t> ids;
    std::string value = req.get_param_value(key);
    size_t start = 0;
    // The `<=` lets a trailing empty piece be tried. `start` passes the size only after the last
    // piece.
    while (start <= value.size() && ids.size() < max) {
        size_t end = value.find(',', start);
        if (end == std::string::npos)
            end = value.size();
        if (auto id = parseId(std::string_view(value).substr(start, end - start)))
            ids.push_back(*id);
        start = end + 1;
    }
    return ids;
}

void setJson(httplib::Response& res, const std::string& body)
{
    res.set_content(body, "application/json; charset=utf-8");
}

void registerApiRoutes(httplib::Server& server, CatalogContext& ctx)
{
    server.Get("/search", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto lib = ctx.library();
        std::string keywords = req.get_param_value("keywords");
        // Limit is forced into 1..100 and offset capped, so one request cannot ask for an
        // unbounded page.
        int64_t limit = std::clamp<int64_t>(numberParam(req, "limit", 30), 1, kMaxPageSize);
        int64_t offset = std::min(numberParam(req, "offset", 0), kMaxOffset);
        std::vector<int64_t> ids;
        // Hostile or broken keywords find nothing; they never reach the
        // query syntax (terms are quoted).
        if (keywords.size() <= kMaxKeywordBytes && isValidUtf8(keywords))
            ids = ctx.db().search(searchQuery(keywords), static_cast<int>(limit + 1), static_cast<int>(offset));
        // The search asked for one more than `limit`. Getting limit+1 ids (e.g. 31 for 30) proves
        // another page exists, and the extra id is dropped.
        bool hasMore = static_cast<int64_t>(ids.size()) > limit;
        if (hasMore)
            ids.resize(static_cast<size_t>(limit));
        setJson(res, api::search(*lib, ids, hasMore));
    });

    server.Get("/song/url", [&ctx](const httplib::Request& req, httplib::Response& res) {
        // Only the first id is used, and 0 is passed when none parses.
        auto ids = idListParam(req, "id", 1);
        const int64_t id = ids.empty() ? 0 : ids.front();
        setJson(res, api::songUrl(*ctx.library(), baseUrl(req), id, ctx.db().loudness(id)));
    });

    server.Get("/song/detail", [&ctx](const httplib::Request& req, httplib::Response& res) {
        setJson(res, api::songDetail(*ctx.library(), baseUrl(req), idListParam(req, "ids", kMaxPageSize)));
    });

    server.Get("/top/playlist", [&ctx](const httplib::Request& req, httplib::Response& res) {
        // Without a "cat" parameter the "全部" category is used. A present but invalid one becomes
        // empty instead.
        std::string category = req.has_param("cat") ? req.get_param_value("cat") : std::string("全部");
        if (!isValidUtf8(category) || category.size() > kMaxKeywordBytes)
            category.clear();
        int64_t limit = std::clamp<int64_t>(numberParam(req, "limit", 8), 1, kMaxPageSize);
        int64_t offset = std::min(numberParam(req, "offset", 0), kMaxOffset);
        setJson(res, api::topPlaylists(*ctx.library(), baseUrl(req), category, static_cast<size_t>(limit),
                                       static_cast<size_t>(offset)));
    });

    server.Get("/search/default", [&ctx](const httplib::Request&, httplib::Response& res) {
        // A different suggestion each time, like a catalogue's rotating hint.
        static std::atomic<uint64_t> counter{0};
        // The shared atomic counter gives each call a different input, and hashing it spreads
        // consecutive calls over the suggestions.
        uint64_t seed = stableHash(std::to_string(counter++), 7);
        setJson(res, api::defaultKeyword(ctx.library()->suggestKeyword(seed)));
    });

    server.Get("/playlist/detail", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto lib = ctx.library();
        auto id = parseId(req.get_param_value("id"));
        // An unparseable id passes null, for which playlistDetail writes its 404 answer.
        setJson(res, api::playlistDetail(*lib, baseUrl(req), id ? lib->playlist(*id) : nullptr));
    });

    server.Get("/lyric", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto id = parseId(req.get_param_value("id"));
        // With no valid id the lyric is empty, which the writer reports as version 0.
        setJson(res, api::lyric(id ? ctx.db().lyrics(*id) : std::string()));
    });
}

} // namespace lirune::catalog
