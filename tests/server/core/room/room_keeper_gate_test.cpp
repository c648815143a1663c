// room.json and the room's sends: a queue change is on disk before any
// member hears of it, the changes of one pass share one write, and the
// position of the song playing is saved at intervals, at a pause and at its
// end, not on every tick.
#include <QFile>
#include <QTemporaryDir>

#include "fake_room_link.h"
#include "protocol/gbk.h"
#include "protocol/message_table.h"
#include "protocol/outgoing.h"
#include "server/core/room/holding_room_link.h"
#include "server/core/room/room_keeper.h"
#include "server/core/room/room_state.h"
#include "tests/server/core/playback/playback_parts.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;
using namespace std::chrono_literals;

namespace {

class RoomKeeperGate : public PlaybackParts {
protected:
    QTemporaryDir dir;
    FakeRoomLink inner;
    HoldingRoomLink gate{inner};
    std::unique_ptr<RoomKeeper> keeper;
    QStringList log;

    // What went out, in order: "send <handle> <command>" or "close <handle>".
    std::vector<std::string> out;
    // For each send, whether room.json held every queued row at that moment.
    std::vector<bool> fileHeldQueue;

    QString path() const { return dir.filePath("room.json"); }

    void SetUp() override
    {
        PlaybackParts::SetUp();
        makeKeeper(path());
        inner.open = {1, 2, 3};
        inner.onSend = [this](ConnectionHandle h, const std::shared_ptr<const Bytes>& block) {
            const auto m = proto::decodeCommand(*block, proto::Direction::ToClients);
            out.push_back("send " + std::to_string(h) + " " + (m ? gbkToUtf8(proto::commandWord(m->id, 0)) : "?"));
            const std::optional<RoomState> s = onDisk();
            fileHeldQueue.push_back(s && s->queue.size() == static_cast<size_t>(queue.size()));
        };
    }
    void makeKeeper(const QString& file)
    {
        keeper = std::make_unique<RoomKeeper>(file, queue, starter, radio, player, settings, &gate);
        QObject::connect(keeper.get(), &RoomKeeper::logAppended, [this](const QString& t) { log << t; });
        keeper->restore(true);
        log.clear();
    }
    std::optional<RoomState> onDisk() const
    {
        QFile f(path());
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = f.readAll();
        return RoomStateFile::fromJson(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    }
    // Everything written and sent.
    bool idle()
    {
        return waitFor([&] { return !gate.holding() && gate.waiting() == 0; });
    }
};

} // namespace

TEST_F(RoomKeeperGate, AQueueChangeIsOnDiskBeforeTheRoomSendsAnythingAndOnePassIsOneWrite)
{
    // Ten requests and what the room says of them, in one pass of the loop.
    for (int i = 0; i < 10; ++i) {
        request("甲", QStringLiteral("歌%1").arg(i), "1");
        gate.send(1, std::make_shared<const Bytes>(proto::queuedSongs({})));
    }
    // A broadcast waits in its place as single sends do.
    const std::vector<ConnectionHandle> everyone{1, 3};
    gate.sendMany(everyone, std::make_shared<const Bytes>(proto::skipAllowed()));
    gate.send(2, std::make_shared<const Bytes>(proto::unload()));
    gate.close(2);
    EXPECT_TRUE(out.empty()) << "a member heard of a request that is not on disk";
    ASSERT_TRUE(idle());

    ASSERT_EQ(out.size(), 13u);
    EXPECT_EQ(out.front(), "send 1 已点歌曲");
    EXPECT_EQ(out[10], "send 1 允许切歌");
    EXPECT_EQ(out[11], "send 3 允许切歌");
    EXPECT_EQ(out.back(), "send 2 卸载");
    EXPECT_EQ(inner.closed, std::vector<ConnectionHandle>{2}) << "the close waits behind what was sent first";
    for (bool held : fileHeldQueue)
        EXPECT_TRUE(held);
    EXPECT_EQ(keeper->writes(), 1);
    ASSERT_TRUE(onDisk());
    EXPECT_EQ(onDisk()->queue.size(), 10u);
}

TEST_F(RoomKeeperGate, WithoutAQueueChangeTheRoomSendsAtOnce)
{
    // A settings change is saved soon but holds nothing up.
    keeper->changed();
    gate.send(3, std::make_shared<const Bytes>(proto::skipAllowed()));
    EXPECT_EQ(out, std::vector<std::string>{"send 3 允许切歌"});
    ASSERT_TRUE(waitFor([&] { return keeper->writes() == 1; }));
    // A removed row holds the sends as an added one does.
    request("甲", "晴天", "1");
    ASSERT_TRUE(idle());
    queue.remove(0);
    gate.send(3, std::make_shared<const Bytes>(proto::queuedSongs({})));
    EXPECT_EQ(out.size(), 1u);
    ASSERT_TRUE(idle());
    EXPECT_EQ(out.size(), 2u);
    EXPECT_TRUE(fileHeldQueue.back());
}

TEST_F(RoomKeeperGate, AFileThatCannotBeWrittenIsLoggedOnceAndTheRoomGoesOn)
{
    makeKeeper(dir.filePath("no such folder/room.json"));
    for (int i = 0; i < 2; ++i) {
        request("甲", "晴天", "1");
        gate.send(1, std::make_shared<const Bytes>(proto::queuedSongs({})));
        ASSERT_TRUE(idle());
    }
    EXPECT_EQ(out.size(), 2u);
    ASSERT_EQ(log.size(), 1) << log.join("|").toStdString();
    EXPECT_TRUE(log[0].contains("无法保存")) << log[0].toStdString();
}

TEST_F(RoomKeeperGate, ThePositionIsSavedAtIntervalsAtAPauseAndAtTheEnd)
{
    keeper->setPositionIntervalMs(60000);
    addSong("1", 10.0);
    request("甲", "晴天", "1");
    starter.startQueued(0, proto::TrailingSeparator::Yes, true);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(
        waitFor([&] { return !keeper->busy() && onDisk() && onDisk()->now.kind == RoomState::NowKind::Request; }));
    const int writes = keeper->writes();

    // Playing on is not a change: nothing is written until the interval.
    engine->play(3.0);
    waitFor([] { return false; }, 50ms);
    EXPECT_EQ(keeper->writes(), writes);
    keeper->setPositionIntervalMs(20);
    ASSERT_TRUE(waitFor([&] { return onDisk()->now.positionSeconds >= 2.9; }));

    keeper->setPositionIntervalMs(60000);
    engine->play(1.0);
    starter.pause();
    ASSERT_TRUE(waitFor([&] { return onDisk()->now.paused; }));
    EXPECT_NEAR(onDisk()->now.positionSeconds, 4.0, 0.2);

    starter.resume();
    engine->playToEnd();
    ASSERT_TRUE(waitFor([&] { return onDisk()->now.kind == RoomState::NowKind::None; }))
        << "a song that played out would be resumed after a restart";
}
