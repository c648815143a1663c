// Avatar uploads to the catalogue: PNG and JPEG up to 512 KB are kept under
// their content hash and served back with their type; anything else is
// refused with a clear answer and nothing is kept.
#include <gtest/gtest.h>

#include "avatar_store.h"
#include "catalog_service.h"
#include "catalog_support.h"
#include "http.h"

using namespace lirune;
using catalog::AvatarStore;
using catalog::CatalogConfig;
using catalog::CatalogService;

namespace {

struct Answer {
    int status = 0;
    std::string body;
    std::string headers;
};

Answer post(const std::string& url, const std::string& bytes, const std::string& type)
{
    HttpRequestOptions o;
    o.url = url;
    o.method = HttpPost;
    o.postBytes = bytes;
    o.extraHeaders = "Content-Type: " + type;
    Answer a;
    a.body = HttpRequest(o);
    a.status = o.statusCode;
    a.headers = o.responseHeaders;
    return a;
}

Answer get(const std::string& url)
{
    HttpRequestOptions o;
    o.url = url;
    Answer a;
    a.body = HttpRequest(o);
    a.status = o.statusCode;
    a.headers = o.responseHeaders;
    return a;
}

// Bytes that start like a picture of the type; the service reads only the
// signature, the clients decode.
std::string pngBytes(size_t size)
{
    std::string s = "\x89PNG\r\n\x1A\n";
    s.resize(size, 'p');
    return s;
}

std::string jpegBytes(size_t size)
{
    std::string s = "\xFF\xD8\xFF\xE0";
    s.resize(size, 'j');
    return s;
}

class AvatarUpload : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty music folder is enough: the avatars have nothing to do with songs.
        std::filesystem::create_directories(dir.path() / "music");
        CatalogConfig c;
        c.musicDir = (dir.path() / "music").string();
        c.port = 0;
        c.bindAddress = "127.0.0.1";
        c.dbPath = (dir.path() / "index" / "catalog.sqlite").string();
        ASSERT_TRUE(service.start(c)) << service.lastError();
        base = "http://127.0.0.1:" + std::to_string(service.port());
    }
    size_t storedFiles() const
    {
        std::error_code ec;
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator(dir.path() / "index" / "avatars", ec);
             !ec && it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    }

    test::TempDir dir;
    CatalogService service;
    std::string base;
};

} // namespace

TEST_F(AvatarUpload, APictureIsKeptUnderItsHashAndServedWithItsType)
{
    struct Case {
        const char* what;
        std::string bytes;
        const char* mime;
        const char* extension;
    };
    const Case cases[] = {
        {"png", pngBytes(2000), "image/png", ".png"},
        {"jpeg", jpegBytes(3000), "image/jpeg", ".jpg"},
        {"jpeg of exactly 512 KB", jpegBytes(AvatarStore::kMaxBytes), "image/jpeg", ".jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer up = post(base + "/avatar", c.bytes, c.mime);
        ASSERT_EQ(up.status, 201) << up.body;
        const std::string expected = base + "/avatar/" + catalog::sha256Hex(c.bytes) + c.extension;
        EXPECT_EQ(up.body, expected);
        EXPECT_NE(up.headers.find("Location: " + expected), std::string::npos) << up.headers;

        const Answer down = get(up.body);
        EXPECT_EQ(down.status, 200);
        EXPECT_EQ(down.body, c.bytes);
        EXPECT_NE(down.headers.find(std::string("Content-Type: ") + c.mime), std::string::npos) << down.headers;
    }
    // The same picture again is the same address and no second file.
    const size_t before = storedFiles();
    EXPECT_EQ(post(base + "/avatar", pngBytes(2000), "image/png").status, 201);
    EXPECT_EQ(storedFiles(), before);
    EXPECT_EQ(before, 3u);
}

TEST_F(AvatarUpload, AnythingElseIsRefusedAndNothingIsKept)
{
    struct Case {
        const char* what;
        std::string bytes;
        int status;
    };
    std::string gif = "GIF89a";
    gif.resize(500, 'g');
    const Case cases[] = {
        {"nothing", "", 415},
        {"text", "hello, this is not a picture", 415},
        {"gif", gif, 415},
        {"one byte over 512 KB", pngBytes(AvatarStore::kMaxBytes + 1), 413},
        {"far too large", pngBytes(3 * 1024 * 1024), 413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer up = post(base + "/avatar", c.bytes, "image/png");
        EXPECT_EQ(up.status, c.status) << up.body;
        EXPECT_EQ(up.body.find("/avatar/"), std::string::npos);
    }
    EXPECT_EQ(storedFiles(), 0u);
}

TEST_F(AvatarUpload, OnlyStoredNamesAreServed)
{
    const Answer up = post(base + "/avatar", pngBytes(100), "image/png");
    ASSERT_EQ(up.status, 201);
    const std::string name = up.body.substr(up.body.rfind('/') + 1);
    for (const std::string& path :
         {"/avatar/" + std::string(64, 'a') + ".png", "/avatar/" + name.substr(0, 64) + ".jpg",
          std::string("/avatar/..%2F..%2Fcatalog.sqlite"), std::string("/avatar/ABC.png")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(get(base + path).status, 404);
    }
    // The built-in default avatar is still there.
    const Answer def = get(base + "/avatar/default.png");
    EXPECT_EQ(def.status, 200);
    EXPECT_TRUE(test::isPicture(def.body));
}
