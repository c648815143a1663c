// Files: audio (with ranges, players seek), covers, plain LRC lyrics, the
// emoticon search page and its pictures. Files are found by id only; no
// path is ever taken from a request.
#include <fstream>

#include <httplib.h>

#include "api_writer.h"
#include "catalog_context.h"
#include "default_cover.h"
#include "gbk.h"
#include "tag_reader.h"
#include "text_util.h"
#include "web_page.h"

namespace fs = std::filesystem;

namespace lirune::catalog {
namespace {

// The largest piece the audio content provider reads per call.
constexpr size_t kChunk = 64 * 1024;
// Pictures over 16 MiB are not served, whether they come from tags or from files.
constexpr size_t kMaxPictureBytes = 16 * 1024 * 1024;
constexpr size_t kMaxEmoticonResults = 60;

// Maps the track's file type to a Content-Type; an unlisted type is sent as
// application/octet-stream.
std::string audioMime(const std::string& type)
{
    static const std::map<std::string, std::string> mimes = {
        {"mp3", "audio/mpeg"}, {"flac", "audio/flac"}, {"ogg", "audio/ogg"},   {"oga", "audio/ogg"},
        {"opus", "audio/ogg"}, {"m4a", "audio/mp4"},   {"mp4", "audio/mp4"},   {"aac", "audio/aac"},
        {"wav", "audio/wav"},  {"aif", "audio/aiff"},  {"aiff", "audio/aiff"}, {"wma", "audio/x-ms-wma"}};
    auto it = mimes.find(type);
    return it == mimes.end() ? "application/octet-stream" : it->second;
}

// Reads a whole file of at most `max` bytes. An unknown size or a larger file gives an empty
// string, and a short read returns only the bytes actually read. Callers treat an empty result as
// no data.
std::string readFile(const fs::path& p, size_t max)
{
    std::error_code ec;
    auto size = fs::file_size(p, ec);
    if (ec || size > max)
        return {};
    std::ifstream in(p, std::ios::binary);
    std::string data(size, '\0');
    in.read(data.data(), static_cast<std::streamsize>(size));
    data.resize(static_cast<size_t>(in.gcount()));
    return data;
}

void notFound(httplib::Response& res)
{
    res.status = 404;
    res.set_content("not found\n", "text/plain; charset=utf-8");
}

// Clamps the requested ranges to the file and merges those that overlap or
// touch; false when one cannot be served or more than `maxRanges` remain
// (0: any number). httplib 0.11 cuts the ranges itself but neither clamps
// an end past the file nor refuses a start past it (it would announce a
// bogus length), and it would send overlapping ranges over and over.
bool fixRanges(httplib::Ranges& ranges, size_t size, int maxRanges)
{
    // httplib marks a suffix range (bytes=-N) with a negative first and N in last. Example for a
    // 1000-byte file: -200 becomes 800-999, and 900-2000 is clamped to 900-999.
    for (auto& [first, last] : ranges) {
        auto end = static_cast<ssize_t>(size) - 1;
        if (first < 0) { // suffix: the last `last` bytes
            if (last <= 0 || size == 0)
                return false;
            first = std::max<ssize_t>(0, end - last + 1);
            last = end;
        } else {
            // A start past the last byte makes the whole request unsatisfiable. This includes any
            // range on an empty file, where end is -1.
            if (first > end)
                return false;
            last = last < 0 ? end : std::min(last, end);
            if (last < first)
                return false;
        }
    }
    // After sorting by start, a range is folded into the last kept one when it starts no more than
    // one byte after that range's end: 0-99 and 100-199 become 0-199, while 0-99 and 101-199 stay
    // two ranges.
    if (ranges.size() > 1) {
        std::sort(ranges.begin(), ranges.end());
        httplib::Ranges merged{ranges.front()};
        for (const auto& r : ranges) {
            if (r.first <= merged.back().second + 1)
                merged.back().second = std::max(merged.back().second, r.second);
            else
                merged.push_back(r);
        }
        ranges = std::move(merged);
    }
    // The count is checked after merging, so overlapping pieces count as one range.
    return maxRanges <= 0 || ranges.size() <= static_cast<size_t>(maxRanges);
}

// Streams a file; the server cuts ranges out of it for Range requests.
void sendFile(const httplib::Request& req, httplib::Response& res, const std::optional<fs::path>& file,
              const std::string& mime, int maxRanges)
{
    if (!file) {
        notFound(res);
        return;
    }
    std::error_code ec;
    auto size = fs::file_size(*file, ec);
    // The stream is shared with the content provider lambda, which outlives this call and reads
    // from it while the response is sent.
    auto in = std::make_shared<std::ifstream>(*file, std::ios::binary);
    if (ec || !*in) {
        notFound(res);
        return;
    }
    // The request object is the server's own, only handed over as const.
    auto& ranges = const_cast<httplib::Request&>(req).ranges;
    if (!fixRanges(ranges, static_cast<size_t>(size), maxRanges)) {
        // The ranges are cleared so the 416 body is sent whole rather than cut by the rejected
        // ranges.
        ranges.clear();
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        res.set_content("range not satisfiable\n", "text/plain; charset=utf-8");
        return;
    }
    res.set_header("Accept-Ranges", "bytes");
    res.set_content_provider(static_cast<size_t>(size), mime,
                             [in, size](size_t offset, size_t length, httplib::DataSink& sink) {
                                 // Each call writes at most kChunk bytes starting at `offset`.
                                 // clear() resets any end-of-file state left by an earlier read so
                                 // that seekg works. A zero-byte read or a failed sink write
                                 // returns false and ends the response.
                                 if (offset >= size)
                                     return false;
                                 std::string buf(std::min(length, kChunk), '\0');
                                 in->clear();
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                                 auto got = static_cast<size_t>(in->gcount());
                                 return got > 0 && sink.write(buf.data(), got);
                             });
}

void sendPicture(httplib::Response& res, std::string data)
{
    // Anything not recognised as a picture, including an empty string, is replaced by the default
    // cover, so /cover never answers 404.
    std::string mime = sniffPictureType(data);
    if (mime.empty()) {
        data = defaultCoverPng();
        mime = "image/png";
    }
    res.set_header("Cache-Control", "max-age=3600");
    res.set_content(std::move(data), mime);
}

std::string coverBytes(CatalogContext& ctx, int64_t id)
{
    // The snapshot is held in lib so the Track pointer stays valid while its paths are used.
    auto lib = ctx.library();
    const Track* t = lib->track(id);
    if (!t)
        return {};
    // An embedded cover that cannot be read or is larger than kMaxPictureBytes falls through to
    // the track's cover file.
    if (t->cover == CoverSource::Embedded) {
        auto file = ctx.musicFile(t->path);
        if (auto pic = file ? readEmbeddedCover(*file) : std::nullopt; pic && pic->data.size() <= kMaxPictureBytes)
            return std::move(pic->data);
    }
    if (!t->coverPath.empty()) {
        if (auto file = ctx.musicFile(t->coverPath))
            return readFile(*file, kMaxPictureBytes);
    }
    return {};
}

// Escapes the five characters that matter in text and in quoted attributes, so the keyword and the
// names cannot break out of the markup.
std::string htmlEscape(std::string_view s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Lists at most kMaxEmoticonResults pictures. Without an emoticon index, the page is an empty
// list.
std::string emoticonPage(CatalogContext& ctx, const std::string& base, std::string keyword)
{
    // Clients may send the keyword as typed, in GBK.
    if (!isValidUtf8(keyword))
        keyword = sanitizeUtf8(gbkToUtf8(keyword));
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>表情搜索 " + htmlEscape(keyword) +
                       "</title></head>\n<body>\n<h1>表情搜索：" + htmlEscape(keyword) +
                       "</h1>\n<ul class=\"results\">\n";
    if (auto* index = ctx.emoticons()) {
        for (const auto& e : index->search(keyword, kMaxEmoticonResults)) {
            // Links are absolute, built on the request's base URL. The extension is the stored
            // one; the file route below matches it but does not use it.
            std::string url = base + "/emoticon/file/" + std::to_string(e.id) + "." + e.extension;
            page += "<li><img src=\"" + url + "\" data-backup=\"" + url + "\" alt=\"" + htmlEscape(e.name) +
                    "\" title=\"" + htmlEscape(e.name) + "\"></li>\n";
        }
    }
    return page + "</ul>\n</body></html>\n";
}

} // namespace

void registerMediaRoutes(httplib::Server& server, CatalogContext& ctx)
{
    // At most 18 digits always fits in int64_t, since the largest 18-digit number is below 2^63.
    // The optional extension is matched but not used.
    server.Get(R"(/audio/(\d{1,18})(\.[A-Za-z0-9]{1,5})?)",
               [&ctx](const httplib::Request& req, httplib::Response& res) {
                   auto lib = ctx.library();
                   auto id = parseId(req.matches[1].str());
                   const Track* t = id ? lib->track(*id) : nullptr;
                   if (!t) {
                       notFound(res);
                       return;
                   }
                   sendFile(req, res, ctx.musicFile(t->path), audioMime(api::fileType(*t)), ctx.maxRanges());
               });

    server.Get(R"(/cover/(\d{1,18})(\.[A-Za-z]{1,5})?)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto id = parseId(req.matches[1].str());
        sendPicture(res, id ? coverBytes(ctx, *id) : std::string());
    });

    server.Get(R"(/lrc/(\d{1,18})\.lrc)", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto id = parseId(req.matches[1].str());
        // A track with no stored lyric answers 404.
        std::string text = id ? ctx.db().lyrics(*id) : std::string();
        if (text.empty()) {
            notFound(res);
            return;
        }
        res.set_content(text, "text/plain; charset=utf-8");
    });

    server.Get("/emoticon/search", [&ctx](const httplib::Request& req, httplib::Response& res) {
        res.set_content(emoticonPage(ctx, baseUrl(req), req.get_param_value("keyword")), "text/html; charset=utf-8");
    });

    server.Get(R"(/emoticon/file/(\d{1,18})(\.[A-Za-z]{1,5})?)",
               [&ctx](const httplib::Request& req, httplib::Response& res) {
                   auto id = parseId(req.matches[1].str());
                   // Unlike a cover, an emoticon that is unknown, too large or not a recognised
                   // picture answers 404.
                   auto entry = id && ctx.emoticons() ? ctx.emoticons()->find(*id) : std::nullopt;
                   std::string data = entry ? readFile(entry->file, kMaxPictureBytes) : std::string();
                   std::string mime = sniffPictureType(data);
                   if (mime.empty()) {
                       notFound(res);
                       return;
                   }
                   res.set_content(std::move(data), mime);
               });

    // The clients' default avatar address points here.
    server.Get("/avatar/default.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(defaultAvatarPng(), "image/png");
    });

    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(webPage(), "text/html; charset=utf-8");
    });
}

} // namespace lirune::catalog
