// Avatar uploads to the catalogue: PNG and JPEG up to 512 KB are decoded and
// kept as a PNG of at most 128 pixels a side under its hash; anything else is
// refused with a clear answer and nothing is kept. Uploads are limited per
// address, and the folder by size.
#include <gtest/gtest.h>

#include <functional>

#include "avatar_picture.h"
#include "avatar_store.h"
#include "catalog_service.h"
#include "catalog_support.h"
#include "http.h"
#include "raw_http.h"

using namespace lirune;
using catalog::AvatarStore;
using catalog::CatalogConfig;
using catalog::CatalogService;

namespace {

// Holds the status, the body and the raw header text of one request.
struct Answer {
    int status = 0;
    std::string body;
    std::string headers;
};

// Sends the bytes under whatever Content-Type is given, so tests can label non-pictures as
// image/png.
Answer post(const std::string& url, const std::string& bytes, const std::string& type)
{
    HttpRequestOptions o;
    o.url = url;
    o.method = HttpPost;
    o.postBytes = bytes;
    o.extraHeaders = "Content-Type: " + type;
    Answer a;
    // HttpRequest fills statusCode and responseHeaders into the options it was given; they are
    // read back only after the call.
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

// Bytes that start like a picture of the type and are none.
std::string pngBytes(size_t size)
{
    // Eight signature bytes come first, then 'p' padding up to size. A size below 8 would cut the
    // signature short.
    std::string s = "\x89PNG\r\n\x1A\n";
    s.resize(size, 'p');
    return s;
}

// A real picture of one colour, made by ffmpeg.
std::string picture(const std::string& colour, int width, int height, const char* extension)
{
    test::TempDir dir;
    const auto file = dir.path() / (std::string("p.") + extension);
    // Uses ffmpeg's lavfi colour source to write a single frame; stdin comes from /dev/null so
    // ffmpeg never reads the test's input.
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i 'color=c=" + colour + ":s=" + std::to_string(width) + "x" +
                            std::to_string(height) + "' -frames:v 1 '" + file.string() + "' </dev/null";
    // Returns empty when ffmpeg fails; callers assert non-empty before using the picture.
    return std::system(cmd.c_str()) == 0 ? test::readAll(file) : std::string();
}

// Width and height from a PNG's header.
std::pair<int, int> pngSize(const std::string& png)
{
    // Reads a big-endian 32-bit number starting at the given offset.
    auto number = [&](size_t at) {
        return int(uint8_t(png[at])) << 24 | int(uint8_t(png[at + 1])) << 16 | int(uint8_t(png[at + 2])) << 8 |
               int(uint8_t(png[at + 3]));
    };
    // In a PNG, the 8-byte signature is followed by the IHDR length and type (4 bytes each), so
    // width sits at offset 16 and height at 20. Anything shorter than 24 bytes gives {0, 0}.
    return png.size() >= 24 ? std::pair{number(16), number(20)} : std::pair{0, 0};
}

class AvatarUpload : public ::testing::Test {
protected:
    // Starts with the default limits. A test that needs others calls stop and then start again
    // with its own adjustment.
    void SetUp() override { start([](CatalogConfig&) {}); }
    void start(const std::function<void(CatalogConfig&)>& adjust)
    {
        // An empty music folder is enough: the avatars have nothing to do with songs.
        std::filesystem::create_directories(dir.path() / "music");
        CatalogConfig c;
        c.musicDir = (dir.path() / "music").string();
        c.port = 0;
        c.bindAddress = "127.0.0.1";
        c.dbPath = (dir.path() / "index" / "catalog.sqlite").string();
        adjust(c);
        // A fatal assertion in this helper ends only the helper, not the test that called it.
        ASSERT_TRUE(service.start(c)) << service.lastError();
        base = "http://127.0.0.1:" + std::to_string(service.port());
    }
    size_t storedFiles() const
    {
        // The error_code form counts a folder that does not exist yet as zero files instead of
        // throwing.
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

TEST_F(AvatarUpload, APictureIsKeptSmallUnderItsHashAsPng)
{
    struct Case {
        const char* what;
        std::string bytes;
        const char* mime;
        std::pair<int, int> size;
    };
    // Pictures are scaled so the longer side is at most 128. For example, 300x200 becomes 128 x
    // (200·128/300 = 85.3), so 128x85, and 200x400 becomes 64x128. A picture of 40x30 keeps its
    // size.
    const Case cases[] = {
        {"png, made small", picture("red", 300, 200, "png"), "image/png", {128, 85}},
        {"jpeg, made small", picture("blue", 200, 400, "jpg"), "image/jpeg", {64, 128}},
        {"a small jpeg is not enlarged", picture("green", 40, 30, "jpg"), "image/jpeg", {40, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.bytes.empty()) << "ffmpeg made no picture";
        const Answer up = post(base + "/avatar", c.bytes, c.mime);
        ASSERT_EQ(up.status, 201) << up.body;
        // The body is the full address; the stored name is what follows the last slash.
        const std::string name = up.body.substr(up.body.rfind('/') + 1);
        EXPECT_EQ(up.body, base + "/avatar/" + name);
        EXPECT_NE(up.headers.find("Location: " + up.body), std::string::npos) << up.headers;

        const Answer down = get(up.body);
        EXPECT_EQ(down.status, 200);
        // The name is the hash of the stored PNG, not of the uploaded bytes.
        EXPECT_EQ(name, catalog::sha256Hex(down.body) + ".png");
        EXPECT_EQ(pngSize(down.body), c.size);
        EXPECT_NE(down.headers.find("Content-Type: image/png"), std::string::npos) << down.headers;
    }
    // The same picture again is the same address and no second file.
    const size_t before = storedFiles();
    EXPECT_EQ(post(base + "/avatar", cases[0].bytes, "image/png").status, 201);
    EXPECT_EQ(storedFiles(), before);
    // Three different pictures give three files; posting the first again gives 201 and no fourth
    // file.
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
    const std::string png = picture("red", 64, 64, "png");
    // Wrong or undecodable content gives 415, even when the signature is right or the bytes are
    // padded. Anything over AvatarStore::kMaxBytes gives 413.
    const Case cases[] = {
        {"nothing", "", 415},
        {"text", "hello, this is not a picture", 415},
        {"gif", gif, 415},
        {"a PNG signature alone", pngBytes(8), 415},
        {"a PNG signature and padding", pngBytes(2000), 415},
        {"JPEG magic and a page", "\xFF\xD8\xFF\xE0<html><script>alert(1)</script></html>", 415},
        {"half a PNG", png.substr(0, png.size() / 2), 415},
        {"one byte over 512 KB", pngBytes(AvatarStore::kMaxBytes + 1), 413},
        {"far too large", pngBytes(3 * 1024 * 1024), 413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer up = post(base + "/avatar", c.bytes, "image/png");
        EXPECT_EQ(up.status, c.status) << up.body;
        // No refused upload answers with an avatar address.
        EXPECT_EQ(up.body.find("/avatar/"), std::string::npos);
    }
    EXPECT_EQ(storedFiles(), 0u);
}

TEST_F(AvatarUpload, UploadsAreLimitedPerAddressAndTheFolderBySize)
{
    // Stopped so the service can restart with lower limits.
    service.stop();
    std::vector<std::string> pictures;
    for (const char* colour : {"red", "green", "blue", "yellow", "white", "black"})
        pictures.push_back(picture(colour, 64, 64, "png"));
    // The cap is three times the largest stored size, so at most three pictures fit whichever ones
    // are kept. For example, a largest stored size of 1000 bytes gives a 3000-byte cap.
    size_t one = 0; // the largest of them as stored
    for (const std::string& p : pictures)
        one = std::max(one, catalog::redrawAvatar(p).size());
    start([&](CatalogConfig& c) {
        c.avatarUploadsPerMinute = 3;
        c.avatarFolderBytes = static_cast<int64_t>(3 * one);
    });

    // A LAN peer: three in a minute, then refused.
    auto upload = [&](const std::string& from, const std::string& bytes) {
        // Connects from the given source address, so the service sees a separate peer for each
        // address in the loopback range.
        test::RawConnection c(from, service.port());
        c.send("POST /avatar HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: image/png\r\nConnection: close\r\n"
               "Content-Length: " +
               std::to_string(bytes.size()) + "\r\n\r\n" + bytes);
        return test::statusOf(c.receive(std::chrono::seconds(5)));
    };
    std::vector<int> statuses;
    for (size_t i = 0; i < 4; ++i)
        statuses.push_back(upload("127.0.0.2", pictures[i]));
    EXPECT_EQ(statuses, (std::vector<int>{201, 201, 201, 429}));
    // Another address has its own allowance; the machine's own has none.
    EXPECT_EQ(upload("127.0.0.3", pictures[3]), 201);
    std::vector<std::string> addresses;
    for (const std::string& p : pictures) {
        const Answer up = post(base + "/avatar", p, "image/png");
        EXPECT_EQ(up.status, 201);
        addresses.push_back(up.body);
    }
    // The folder keeps under its cap; the oldest went, the newest stays.
    uintmax_t total = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "index" / "avatars"))
        total += e.file_size();
    // After at least ten uploads, the files together still stay within the cap.
    EXPECT_LE(total, 3 * one);
    // The first of the six posted is gone and the last is still served.
    EXPECT_EQ(get(addresses.front()).status, 404);
    EXPECT_EQ(get(addresses.back()).status, 200);
}

TEST_F(AvatarUpload, OnlyStoredNamesAreServed)
{
    const Answer up = post(base + "/avatar", picture("red", 16, 16, "png"), "image/png");
    ASSERT_EQ(up.status, 201);
    const std::string name = up.body.substr(up.body.rfind('/') + 1);
    // These are a well-formed hash that was never stored, the real hash with .jpg, an encoded
    // "../", and an uppercase short name. Each must answer 404.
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
