// room.json: round trip, atomic replacement, damaged files set aside.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "server/core/room/room_state.h"

using namespace lirune::server;
using Status = RoomStateFile::LoadResult::Status;

namespace {

// Fills every field with a non-default value, including a title with quotes and a backslash and an
// empty artist column, so a field the JSON drops or mangles makes the round trip differ.
RoomState sample()
{
    RoomState s;
    s.randomPlay = true;
    s.radioChannel = "public_tuijian_rege";
    s.queue.push_back({{"小明", "晴天", "周某", "101", "101", "101"}, 3});
    s.queue.push_back({{"阿强", "歌名 \"引号\" \\ 斜杠", "", "202", "202", "202"}, 5});
    s.queue.push_back({{"小明", "夜曲", "周某/某某", "303", "303", "303"}, 3});
    s.now.kind = RoomState::NowKind::Request;
    s.now.row = {{"阿强", "稻香", "周某", "404", "404", "404"}, 5};
    s.now.positionSeconds = 81.5;
    s.rules = {.noDuplicates = true, .maxWaitingPerUser = 3, .replayCooldownMinutes = 30, .maxSongMinutes = 8};
    s.recent = {{"id:505", "七里香", 1'750'000'000'000}, {"name:无名\x1f某人", "无名", 1'750'000'060'000}};
    return s;
}

// An ASSERT in a helper returning void leaves only this helper, so the calling test goes on to
// load whatever is at the path.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(RoomState, SavedStateReadsBackTheSame)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("room.json");
    // Both the full sample and a default state must come back equal, so empty lists and a null
    // song playing survive too.
    for (RoomState state : {sample(), RoomState{}}) {
        ASSERT_TRUE(RoomStateFile::save(path, state));
        const auto loaded = RoomStateFile::load(path);
        ASSERT_EQ(loaded.status, Status::Loaded) << loaded.error.toStdString();
        EXPECT_EQ(loaded.state, state);
    }
    RoomState radio;
    radio.now.kind = RoomState::NowKind::Radio;
    radio.now.row = {{"系统随机", "电台歌", "某人", "r-77", "http://127.0.0.1/p.jpg", ""}, 0};
    radio.now.paused = true;
    // A paused radio song is checked through the JSON text alone, with no file.
    const auto back = RoomStateFile::fromJson(RoomStateFile::toJson(radio));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, radio);
    // A file from before the pause was kept reads as playing.
    std::string older = RoomStateFile::toJson(sample());
    // The sample is not paused, so its text holds this key as false; the match depends on the
    // exact indentation toJson writes. Cutting the key out must still load the same state, since a
    // missing key reads as false.
    const size_t key = older.find(",\n    \"paused\": false");
    ASSERT_NE(key, std::string::npos) << older;
    older.erase(key, std::string(",\n    \"paused\": false").size());
    const auto olderBack = RoomStateFile::fromJson(older);
    ASSERT_TRUE(olderBack) << older;
    EXPECT_EQ(*olderBack, sample());
    // Saving replaced the file whole: no temporary files stay behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"room.json"});
}

// A room.json written before the queue rules were kept loads with the rules
// off and nothing played lately.
TEST(RoomState, AFileFromBeforeTheRulesLoads)
{
    // A version 1 file with no rules and no recent songs must still load, with default rules, an
    // empty recent list and its one queued row.
    const char* older = R"({"version": 1, "randomPlay": false, "radioChannel": "",
        "nowPlaying": null, "queue": [{"owner": 3, "columns": ["小明", "晴天", "周某", "101", "101", "101"]}]})";
    const auto back = RoomStateFile::fromJson(older);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rules, QueueRuleSettings{});
    EXPECT_TRUE(back->recent.empty());
    EXPECT_EQ(back->queue.size(), 1u);
}

TEST(RoomState, TheFileCarriesItsVersion)
{
    const std::string text = RoomStateFile::toJson(sample());
    EXPECT_NE(text.find("\"version\": 1"), std::string::npos) << text;
    QString error;
    std::string future = text;
    // Twelve characters is the length of "version": 1, so only the number changes; the rest of the
    // text stays valid.
    future.replace(future.find("\"version\": 1"), 12, "\"version\": 9");
    EXPECT_FALSE(RoomStateFile::fromJson(future, &error));
    EXPECT_TRUE(error.contains("version 9")) << error.toStdString();
}

TEST(RoomState, MissingFileStartsEmpty)
{
    QTemporaryDir dir;
    // A missing file is not an error: the room starts from a default state.
    const auto r = RoomStateFile::load(dir.filePath("room.json"));
    EXPECT_EQ(r.status, Status::Missing);
    EXPECT_EQ(r.state, RoomState{});
}

TEST(RoomState, DamagedFilesAreSetAside)
{
    const std::string good = RoomStateFile::toJson(sample());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return QByteArray::fromStdString(t);
    };
    // Each case must be refused as a whole rather than loaded in part.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"truncated", QByteArray::fromStdString(good.substr(0, good.size() / 2))},
        {"empty", QByteArray()},
        {"not an object", "[1, 2]"},
        {"binary", QByteArray("\x00\xff\xfe{", 4)},
        {"no version", replaced("\"version\": 1,", "")},
        {"a column missing", replaced("\"101\"\n      ]", "]").replace(",\n        ]", "\n        ]")},
        {"a wrong type", replaced("\"randomPlay\": true", "\"randomPlay\": \"yes\"")},
        {"an unknown song kind", replaced("\"request\"", "\"tape\"")},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("room.json");
        writeFile(path, c.bytes);
        // A set-aside load must leave no file at the path, report a reason and return the default
        // state. It must also keep the damaged bytes unchanged in a file of their own.
        const auto r = RoomStateFile::load(path);
        EXPECT_EQ(r.status, Status::SetAside) << c.name;
        EXPECT_FALSE(r.error.isEmpty()) << c.name;
        EXPECT_EQ(r.state, RoomState{}) << c.name;
        EXPECT_FALSE(QFile::exists(path)) << c.name;
        ASSERT_FALSE(r.asidePath.isEmpty()) << c.name;
        QFile aside(r.asidePath);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << c.name;
        EXPECT_EQ(aside.readAll(), c.bytes) << c.name << ": the damaged file is kept as it was";
        // The next start finds no file and starts empty.
        EXPECT_EQ(RoomStateFile::load(path).status, Status::Missing) << c.name;
    }
}

TEST(RoomState, SaveIntoAMissingFolderFailsWithAReason)
{
    QTemporaryDir dir;
    QString error;
    // Saving does not create missing folders; it returns false and fills in the error.
    EXPECT_FALSE(RoomStateFile::save(dir.filePath("gone/room.json"), sample(), &error));
    EXPECT_FALSE(error.isEmpty());
}
