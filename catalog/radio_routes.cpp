// The radio API: a channel's playlist, a song's links, a song's pictures.
#include <httplib.h>

#include "catalog_context.h"
#include "radio_writer.h"

namespace lirune::catalog {
namespace {

// The limit passed to idListParam for the songIds parameter of both song routes.
constexpr size_t kMaxSongIds = 100;

} // namespace

void registerRadioRoutes(httplib::Server& server, CatalogContext& ctx)
{
    auto playlist = [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto lib = ctx.library();
        std::string channel = req.get_param_value("id");
        // A channel is served only when tn is "playlist" and the library knows the id. In every
        // other case the answer is error 22001.
        const std::vector<int64_t>* ids =
            req.get_param_value("tn") == "playlist" ? lib->radioChannel(channel) : nullptr;
        if (!ids) {
            setJson(res, "{\"error_code\":22001,\"error_msg\":\"unknown channel\"}");
            return;
        }
        setJson(res, radio::playlist(*lib, channel, *ids));
    };
    // The same handler is registered with and without the trailing slash, so both request paths
    // reach it.
    server.Get("/dev/api/", playlist);
    server.Get("/dev/api", playlist);

    // Loudness is read from the database for each song at request time. Songs without a value get
    // no gain or peak.
    server.Get("/data/music/songlink", [&ctx](const httplib::Request& req, httplib::Response& res) {
        setJson(res, radio::songLink(*ctx.library(), baseUrl(req), idListParam(req, "songIds", kMaxSongIds),
                                     [&ctx](int64_t id) { return ctx.db().loudness(id); }));
    });
    server.Get("/data/music/songinfo", [&ctx](const httplib::Request& req, httplib::Response& res) {
        setJson(res, radio::songInfo(*ctx.library(), baseUrl(req), idListParam(req, "songIds", kMaxSongIds)));
    });
}

} // namespace lirune::catalog
