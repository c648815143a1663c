// POST /avatar keeps an uploaded avatar and answers its address;
// GET /avatar/<hash>.png|jpg serves it back.
#include <memory>

#include <httplib.h>

#include "address_rate.h"
#include "avatar_store.h"
#include "catalog_context.h"

namespace lirune::catalog {

// Registers POST /avatar, which stores an upload and answers its address, and GET
// /avatar/<hash>.png|jpg, which serves a stored picture back.
void registerAvatarRoutes(httplib::Server& server, const AvatarStore& store, int uploadsPerMinute)
{
    // The limiter is held by the handler through a shared pointer because the lambda outlives this
    // function. All uploads share one limiter.
    auto rate = std::make_shared<AddressRate>(uploadsPerMinute);
    server.Post("/avatar", [&store, rate](const httplib::Request& req, httplib::Response& res) {
        // Retry-After of 60 matches the limiter's one-minute window.
        if (!rate->allow(req.remote_addr)) {
            res.status = 429;
            res.set_header("Retry-After", "60");
            res.set_content("too many uploads from this address, try again in a minute\n", "text/plain; charset=utf-8");
            return;
        }
        const AvatarStore::Stored stored = store.put(req.body);
        if (stored.name.empty()) {
            // A body over the store's byte limit gets 413 and every other refusal gets 415, with
            // the store's reason as the text.
            res.status = req.body.size() > AvatarStore::kMaxBytes ? 413 : 415;
            res.set_content(stored.error + "\n", "text/plain; charset=utf-8");
            return;
        }
        const std::string url = baseUrl(req) + "/avatar/" + stored.name;
        res.status = 201;
        res.set_header("Location", url);
        res.set_content(url, "text/plain; charset=utf-8");
    });

    // Only 64 lowercase hex digits plus png or jpg match, the same shape AvatarStore::get checks
    // again.
    server.Get(R"(/avatar/([0-9a-f]{64}\.(?:png|jpg)))", [&store](const httplib::Request& req, httplib::Response& res) {
        auto picture = store.get(req.matches[1].str());
        if (!picture) {
            res.status = 404;
            res.set_content("not found\n", "text/plain; charset=utf-8");
            return;
        }
        // The name is the content's hash: it never changes.
        res.set_header("Cache-Control", "max-age=31536000, immutable");
        // The MIME type is sniffed from the stored bytes by get().
        res.set_content(std::move(picture->bytes), picture->mime);
    });
}

} // namespace lirune::catalog
