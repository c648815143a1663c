// The room's dispatcher over a fake link and an injected clock: the limits
// that live on the user row, connections that never joined, and kicks.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>

#include "protocol/commands.h"
#include "protocol/gbk.h"
#include "protocol/message.h"
#include "protocol/message_table.h"
#include "server/core/room/dispatcher.h"
#include "tests/support/fake_room_link.h"

using namespace lirune;
using namespace lirune::server;
using lirune::test::FakeRoomLink;

namespace {

class DispatcherTest : public ::testing::Test {
protected:
    FakeRoomLink link;
    std::vector<std::pair<ConnectionHandle, std::string>> sent; // handle, UTF-8 command word
    UserListModel users;
    QueueModel queue;
    RoomSettings settings;
    NowPlaying now;
    qint64 clock = 0;
    QString log;
    QStringList spoken;
    int skips = 0;
    RoomDispatcher room{link, users, queue, settings, now, [this] { return clock; }};

    DispatcherTest()
    {
        link.onSend = [this](ConnectionHandle handle, const std::shared_ptr<const Bytes>& block) {
            sent.emplace_back(handle, gbkToUtf8(DecodeMessage(*block).command));
        };
        QObject::connect(&room, &RoomDispatcher::logAppended, [this](const QString& text) { log += text; });
        QObject::connect(&room, &RoomDispatcher::speechRequested,
                         [this](const QString& text, const QString&) { spoken << text; });
        QObject::connect(&room, &RoomDispatcher::skipRequested, [this] { ++skips; });
    }

    void deliver(ConnectionHandle handle, proto::Command id, std::initializer_list<std::string_view> fields)
    {
        link.open.insert(handle);
        // Joined by hand: a peer may send any field count.
        room.HandleChannelEvent(
            {ChannelEventKind::Data, handle, EncodeMessage(proto::commandWord(id), JoinFields(fields))});
    }
    void join(ConnectionHandle handle, const std::string& name)
    {
        deliver(handle, proto::Command::UserJoin, {name, "127.0.0.1"});
    }
    void request(ConnectionHandle handle, const std::string& song)
    {
        deliver(handle, proto::Command::RequestSong, {"x", utf8ToGbk(song), "y", "1", "1", "1"});
    }
    void speak(ConnectionHandle handle, const std::string& text)
    {
        deliver(handle, proto::Command::VoiceBroadcast, {utf8ToGbk(text), "0"});
    }
    void leave(ConnectionHandle handle)
    {
        link.open.erase(handle);
        room.HandleChannelEvent({ChannelEventKind::Disconnected, handle, {}});
    }
    size_t sentTo(ConnectionHandle handle, const std::string& word) const
    {
        return size_t(std::count(sent.begin(), sent.end(), std::pair(handle, word)));
    }
    QString queued() const
    {
        QStringList names;
        for (const QueueEntry& e : queue.rows())
            names << e.songName();
        return names.join(QLatin1Char(' '));
    }
};

} // namespace

TEST_F(DispatcherTest, TheRequestIntervalLivesOnTheUserRow)
{
    settings.interval = QStringLiteral("10"); // 8 s with the slack for a correct client
    join(1, "A");
    request(1, "a1");
    clock = 7999;
    request(1, "a2"); // too soon
    join(1, "A2");    // a repeated join renames the row and keeps its limit
    request(1, "a3");
    clock = 8000;
    request(1, "a4");
    join(2, "B"); // another user has a limit of their own
    request(2, "b1");
    leave(1);
    join(3, "A2"); // back on a new connection under the same name: the limit stays
    request(3, "a5");
    clock = 16000;
    request(3, "a6");
    EXPECT_EQ(queued(), "a1 a4 b1 a6");
    // Logged under the row's name, not the one the request wrote.
    EXPECT_TRUE(log.contains("已拒绝点歌：A - a2"));
    EXPECT_TRUE(log.contains("已拒绝点歌：A2 - a3"));
    EXPECT_TRUE(log.contains("已拒绝点歌：A2 - a5"));
    EXPECT_EQ(users.at(users.findHandle(2)).lastRequestMs, 8000);
}

TEST_F(DispatcherTest, ABanOutlivesALeaveForTenMinutesUnderTheSameNameAndAddress)
{
    settings.interval = QStringLiteral("0");
    join(1, "A");
    room.banUser(users.findHandle(1));
    leave(1);
    clock = 10 * 60 * 1000 - 1;
    join(2, "A");
    EXPECT_EQ(users.at(users.findHandle(2)).requestState, RequestState::Banned);
    EXPECT_EQ(sentTo(2, "禁止点歌"), 1u); // the client learns it again
    request(2, "a1");
    join(3, "B"); // another name from the same address is someone else
    request(3, "b1");
    leave(2);
    clock += 10 * 60 * 1000; // ten minutes after the last leave
    join(4, "A");
    EXPECT_EQ(users.at(users.findHandle(4)).requestState, RequestState::Normal);
    request(4, "a2");
    EXPECT_EQ(queued(), "b1 a2");
}

TEST_F(DispatcherTest, AKickedNameCannotRejoinForAMinuteUnlessUnbanned)
{
    join(1, "K");
    room.kickUser(users.findHandle(1));
    leave(1);
    join(2, "K");
    EXPECT_EQ(users.findHandle(2), -1);
    EXPECT_EQ(sentTo(2, "切歌提示"), 1u);
    EXPECT_EQ(sentTo(2, "谁登陆了"), 0u);
    clock = 59999;
    join(3, "K");
    EXPECT_EQ(users.findHandle(3), -1);
    clock = 60000;
    join(4, "K");
    EXPECT_GE(users.findHandle(4), 0);

    // The operator's unban lifts the kick.
    room.kickUser(users.findHandle(4));
    room.unbanUser(users.findHandle(4));
    leave(4);
    join(5, "K");
    EXPECT_GE(users.findHandle(5), 0);
}

TEST_F(DispatcherTest, AConnectionThatNeverJoinedCannotRequestSpeakOrVote)
{
    settings.interval = QStringLiteral("0");
    settings.allowSkip = true;
    settings.voteSkip = true;
    join(1, "A");
    join(2, "B");
    request(1, "a1");
    // A one-field join adds no row: the connection stays a stranger.
    deliver(3, proto::Command::UserJoin, {"ghost"});
    for (ConnectionHandle stranger : {ConnectionHandle(3), ConnectionHandle(4)}) {
        request(stranger, "g");
        speak(stranger, "hello");
        deliver(stranger, proto::Command::ClientSkip, {"ghost"});
    }
    EXPECT_EQ(queued(), "a1");
    EXPECT_TRUE(spoken.isEmpty());
    EXPECT_TRUE(log.contains("已拒绝未登录连接 3 的点歌：x - g"));
    EXPECT_TRUE(log.contains("已忽略未登录连接 4 的语音播报"));
    // Strangers' votes would have made two of the two needed.
    EXPECT_EQ(skips, 0);
    EXPECT_FALSE(log.contains("投票切歌"));
    deliver(1, proto::Command::ClientSkip, {"A"});
    EXPECT_TRUE(log.contains("A 投票切歌 1/1")) << log.toStdString();
    EXPECT_EQ(skips, 1);
}

TEST_F(DispatcherTest, SpeechIsLimitedPerUserRowAndCut)
{
    settings.clientSpeechIntervalMs = 60000;
    settings.clientSpeechMaxChars = 5;
    join(1, "A");
    join(2, "B");
    join(3, "%1x%2"); // placeholders in a name stay as typed in the log
    struct Step {
        qint64 at;
        ConnectionHandle from;
        std::string text;
        const char* spoken; // nullptr: not spoken
    } steps[] = {
        {0, 1, "一二三", "一二三"},
        {59749, 1, "太快", nullptr},                // inside the minute (less 250 ms of slack)
        {59749, 2, "乙方", "乙方"},                 // B's own minute
        {59750, 1, "一二三四五六七", "一二三四五"}, // cut to the limit, still spoken
        {59750, 3, "一二三四五六七", "一二三四五"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        clock = s.at;
        const qsizetype before = spoken.size();
        speak(s.from, s.text);
        if (s.spoken) {
            ASSERT_EQ(spoken.size(), before + 1);
            EXPECT_EQ(spoken.back(), QString::fromUtf8(s.spoken));
        } else {
            EXPECT_EQ(spoken.size(), before);
        }
    }
    EXPECT_TRUE(log.contains("已忽略 A 的语音播报（一分钟内只能播报一次）"));
    EXPECT_TRUE(log.contains("A 的语音播报超过 5 字，只播报前 5 字"));
    EXPECT_TRUE(log.contains("%1x%2 的语音播报超过 5 字，只播报前 5 字")) << log.toStdString();
}

TEST_F(DispatcherTest, AKickedClientThatStaysIsClosedUnlessItLeftOrTheServiceStopped)
{
    settings.kickGraceMs = 0;
    join(1, "A");
    join(2, "B");
    join(3, "C");
    room.kickUser(0); // A stays
    room.kickUser(1); // B leaves in time
    leave(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(link.closed, std::vector<ConnectionHandle>{1});
    room.kickUser(1); // now C; then the service stops
    room.connectionsClosed();
    room.kickUser(9); // no such row: nothing
    QCoreApplication::processEvents();
    EXPECT_EQ(link.closed, std::vector<ConnectionHandle>{1});
    EXPECT_EQ(sentTo(1, "卸载") + sentTo(2, "卸载") + sentTo(3, "卸载"), 3u);
    EXPECT_TRUE(log.contains("已强制断开未退出的客户端 1"));
}
