// The update description files the programs read at start-up, which also
// carry the room's announcement and the administrator's greeting. Only the
// two fixed names are served, so a request can name no other file.
#include <filesystem>
#include <fstream>
#include <httplib.h>

#include "catalog_context.h"

namespace lirune::catalog {

namespace {

// A description file is a few lines of text.
constexpr std::uintmax_t kMaxFileBytes = 1 << 20;

void serveFile(const std::filesystem::path& file, httplib::Response& res)
{
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    std::ifstream in(file, std::ios::binary);
    if (ec || !std::filesystem::is_regular_file(file, ec) || size > kMaxFileBytes || !in) {
        res.status = 404;
        return;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    // Written in the programs' code page; the bytes go out as they are.
    res.set_content(std::move(bytes), "text/plain; charset=gb18030");
}

} // namespace

void registerAnnounceRoutes(httplib::Server& server, const std::string& announceDir)
{
    for (const char* name : {"khdgx.txt", "fwdgx.txt"}) {
        const std::string route = std::string("/gengxin/") + name;
        const std::filesystem::path file =
            announceDir.empty() ? std::filesystem::path() : std::filesystem::path(announceDir) / name;
        server.Get(route, [file](const httplib::Request&, httplib::Response& res) {
            if (file.empty()) {
                res.status = 404;
                return;
            }
            serveFile(file, res);
        });
    }
}

} // namespace lirune::catalog
