// The catalogue serves the update description files from its announce
// folder, and the programs' update check reads them.
#include <fstream>
#include <gtest/gtest.h>

#include "catalog_config.h"
#include "catalog_service.h"
#include "catalog_support.h"
#include "gbk.h"
#include "http.h"
#include "update_check.h"

using namespace lirune;
using Outcome = update::UpdateCheckResult::Outcome;

namespace {

// Runs a catalogue service on the loopback address over three temporary folders. The folders are
// declared before the service, so the service is destroyed first, while its folders still exist.
struct Catalogue {
    test::TempDir music, db, announce;
    catalog::CatalogService service;
    std::string base;

    explicit Catalogue(bool withAnnounceDir)
    {
        catalog::CatalogConfig c;
        c.musicDir = music.path().string();
        // With port 0 the service chooses its own port. base is built from service.port() only
        // after start, so it names the port actually in use.
        c.port = 0;
        c.bindAddress = "127.0.0.1";
        c.dbPath = (db.path() / "catalog.sqlite").string();
        // Without the flag, the announce folder is still created but never given to the service;
        // NoFolderNoFiles relies on this.
        if (withAnnounceDir)
            c.announceDir = announce.path().string();
        // A failed start only records a failure here; construction goes on and base is built from
        // whatever port the service reports.
        EXPECT_TRUE(service.start(c)) << service.lastError();
        base = "http://127.0.0.1:" + std::to_string(service.port());
    }
    void write(const char* name, const std::string& utf8)
    {
        // The text is converted to GBK and written in binary mode, so the file holds exactly the
        // bytes the route is expected to serve back.
        std::ofstream(announce.path() / name, std::ios::binary) << utf8ToGbk(utf8);
    }
};

} // namespace

TEST(AnnounceRoutes, ServesTheFolderFilesAsWritten)
{
    Catalogue cat(true);
    // Nothing published yet: no update and no message.
    EXPECT_EQ(update::CheckForUpdate(cat.base, update::Program::Client).outcome, Outcome::NoFile);

    cat.write("khdgx.txt", "////开始最新版本=4.6</P>程序公告=周五停服</P>管理员=小林</P>////结束");
    // The route returns the file's GBK bytes unchanged, not re-encoded.
    EXPECT_EQ(HttpGetBytes(cat.base + "/gengxin/khdgx.txt"),
              utf8ToGbk("////开始最新版本=4.6</P>程序公告=周五停服</P>管理员=小林</P>////结束"));
    // For the client, a file saying 4.6 is Newer and one saying 4.5 is Same. The check therefore
    // compares the file's version with the client's own.
    const auto client = update::CheckForUpdate(cat.base, update::Program::Client);
    EXPECT_EQ(client.outcome, Outcome::Newer);
    EXPECT_EQ(client.description.announcement, "周五停服");
    EXPECT_EQ(client.description.adminName, "小林");
    // Each program has its own file.
    EXPECT_EQ(update::CheckForUpdate(cat.base, update::Program::Server).outcome, Outcome::NoFile);

    // Edits show without a restart.
    cat.write("khdgx.txt", "////开始最新版本=4.5</P>////结束");
    // The file is rewritten while the service runs, and the next check sees the new version.
    EXPECT_EQ(update::CheckForUpdate(cat.base, update::Program::Client).outcome, Outcome::Same);
    cat.write("fwdgx.txt", "////开始最新版本=4.7</P>////结束");
    EXPECT_EQ(update::CheckForUpdate(cat.base, update::Program::Server).outcome, Outcome::Newer);

    // Only the two names are served.
    std::ofstream(cat.announce.path() / "other.txt") << "secret";
    // A file in the folder under any other name answers with an empty body.
    EXPECT_EQ(HttpGetBytes(cat.base + "/gengxin/other.txt"), "");
    // An encoded "../" before an allowed name also gets an empty body.
    EXPECT_EQ(HttpGetBytes(cat.base + "/gengxin/..%2fkhdgx.txt"), "");
}

TEST(AnnounceRoutes, NoFolderNoFiles)
{
    Catalogue cat(false);
    cat.write("khdgx.txt", "////开始最新版本=4.6</P>////结束");
    // The file exists on disk, but with no folder configured the check still finds none.
    EXPECT_EQ(update::CheckForUpdate(cat.base, update::Program::Client).outcome, Outcome::NoFile);
}
