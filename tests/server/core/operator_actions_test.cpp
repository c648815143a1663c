/*
 * Tests OperatorActions over the server fixture: user and song actions that pick a row, and
 * settings that check their input. Rows arrive two ways. Typed text is counted from 1, while a
 * list selection passes a row counted from 0, and refusals always quote the 1-based number. Each
 * action returns a Result whose empty error means success. On success its subject names what was
 * acted on, and on refusal nothing in users, queue or settings changes.
 */
#include "server/core/operator_actions.h"
#include "server/core/radio/radio.h"
#include "tests/server/server_fixture.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;

namespace {

using Result = OperatorActions::Result;
using UserAction = OperatorActions::UserAction;
using SongAction = OperatorActions::SongAction;

// Takes OperatorActions from the fixture's core, so every test acts on the same users, queue and
// settings it inspects.
class OperatorActionsTest : public ServerFixture {
protected:
    OperatorActions* actions = nullptr;
    void SetUp() override
    {
        ServerFixture::SetUp();
        // Read only after the base SetUp, which is where core gets built.
        actions = core->actions();
    }
    // Appends each title as a request from user 1, with the title as the second column, so queue
    // rows keep the listed order.
    void queueSongs(std::initializer_list<const char*> songs)
    {
        for (const char* song : songs)
            core->dispatcher()->AddToQueue(1, {"A", song, "x", "1", "1", "1"});
    }
};

} // namespace

// Rows by number as the operator types them and by row as a list selection
// gives them: a row that is not there is refused in the same words.
TEST_F(OperatorActionsTest, RowsOutsideTheListsAreRefusedAndChangeNothing)
{
    // One user and two songs, so typed user "2" and song "3" are just past the ends. Row 1 shows
    // as 2 and row 2 as 3 in the refusal text.
    auto a = joined("A");
    queueSongs({"一", "二"});
    struct Case {
        std::function<Result()> act;
        const char* error;
    } cases[] = {
        {[&] { return actions->onUser(UserAction::Ban, QStringLiteral("0")); },
         "没有编号为 0 的用户（用 users 查看编号）"},
        {[&] { return actions->onUser(UserAction::Ban, QStringLiteral("2")); },
         "没有编号为 2 的用户（用 users 查看编号）"},
        {[&] { return actions->onUser(UserAction::Kick, QStringLiteral("x")); },
         "没有编号为 x 的用户（用 users 查看编号）"},
        {[&] { return actions->onUser(UserAction::Kick, QString()); }, "没有编号为  的用户（用 users 查看编号）"},
        {[&] { return actions->onUser(UserAction::Unban, 1); }, "没有编号为 2 的用户（用 users 查看编号）"},
        {[&] { return actions->onUser(UserAction::Kick, -1); }, "没有编号为 0 的用户（用 users 查看编号）"},
        {[&] { return actions->onSong(SongAction::Delete, QStringLiteral("3")); },
         "没有编号为 3 的已点歌曲（用 queue 查看编号）"},
        {[&] { return actions->onSong(SongAction::PlayNow, QStringLiteral("1.5")); },
         "没有编号为 1.5 的已点歌曲（用 queue 查看编号）"},
        {[&] { return actions->onSong(SongAction::Delete, 2); }, "没有编号为 3 的已点歌曲（用 queue 查看编号）"},
    };
    for (const auto& c : cases) {
        const Result r = c.act();
        // The expected text is streamed so a failure names its case.
        EXPECT_FALSE(r.ok()) << c.error;
        EXPECT_EQ(r.error.toStdString(), c.error);
    }
    // The refusals left the user unbanned and both songs queued.
    EXPECT_EQ(core->users()->size(), 1);
    EXPECT_EQ(requestStateText(core->users()->at(0).requestState), "正常点歌");
    EXPECT_EQ(core->queue()->size(), 2);
}

TEST_F(OperatorActionsTest, RowActionsNameWhatTheyActedOn)
{
    auto a = joined("甲");
    auto b = joined("乙");
    queueSongs({"一", "二", "三"});

    // Typed "2" counts from 1 and picks the second user, 乙. The later row 1 picks the same user
    // from a 0-based selection.
    Result r = actions->onUser(UserAction::Ban, QStringLiteral("2"));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.subject, "乙");
    // Clients receive the state change asynchronously, so the test waits for it.
    ASSERT_TRUE(waitFor([&] { return b->count("禁止点歌") == 1; }));
    r = actions->onUser(UserAction::Unban, 1);
    EXPECT_EQ(r.subject, "乙");
    ASSERT_TRUE(waitFor([&] { return b->count("正常点歌") == 1; }));
    // Only the user named was told anything.
    EXPECT_EQ(a->count("禁止点歌") + a->count("正常点歌"), 0u);

    // Deleting typed "2" removes 二 and leaves 一, 三. Row 0 then removes 一.
    r = actions->onSong(SongAction::Delete, QStringLiteral("2"));
    EXPECT_EQ(r.subject, "二");
    EXPECT_EQ(core->queue()->size(), 2);
    EXPECT_EQ(core->queue()->at(1).songName(), "三");
    r = actions->onSong(SongAction::Delete, 0);
    EXPECT_EQ(r.subject, "一");
    EXPECT_EQ(core->queue()->at(0).songName(), "三");

    r = actions->onUser(UserAction::Kick, 0);
    EXPECT_EQ(r.subject, "甲");
    ASSERT_TRUE(waitFor([&] { return a->count("卸载") == 1; }));
}

TEST_F(OperatorActionsTest, CheckedSettingsRefuseWhatTheBoxesLetThrough)
{
    // The window's box passes every text as it is typed, the empty one too.
    actions->setIntervalText(QString());
    // These unchecked setters take the empty text that the checked ones below refuse.
    EXPECT_EQ(core->settings()->intervalText(), "");
    actions->setGroupName(QString());
    EXPECT_EQ(core->settings()->groupName(), "");

    struct Case {
        std::function<Result()> act;
        const char* error; // empty: accepted
        const char* subject;
    } cases[] = {
        {[&] { return actions->setIntervalSeconds("-1"); }, "interval 需要一个不小于 0 的整数（秒）", ""},
        {[&] { return actions->setIntervalSeconds("abc"); }, "interval 需要一个不小于 0 的整数（秒）", ""},
        {[&] { return actions->setIntervalSeconds("030"); }, "", "30"},
        {[&] { return actions->renameGroup(QString()); }, "group 需要一个群名", ""},
        {[&] { return actions->renameGroup("新群"); }, "", "新群"},
        {[&] { return actions->seek(1001); }, "seek 需要 0 到 1000 之间的整数", ""},
        {[&] { return actions->seek("-5"); }, "seek 需要 0 到 1000 之间的整数", ""},
        {[&] { return actions->seek("half"); }, "seek 需要 0 到 1000 之间的整数", ""},
        {[&] { return actions->seek(1000); }, "", "1000"},
        {[&] { return actions->selectVoice(4); }, "voicecode 需要 0 到 3 之间的编号", ""},
        {[&] { return actions->selectVoice("x"); }, "voicecode 需要 0 到 3 之间的编号", ""},
        {[&] { return actions->selectVoice("2"); }, "", "3"},
        {[&] { return actions->selectRadioChannel(45); }, "channel 需要 0 到 44 之间的编号（用 channels 查看）", ""},
        {[&] { return actions->selectRadioChannel("-1"); }, "channel 需要 0 到 44 之间的编号（用 channels 查看）", ""},
        {[&] { return actions->selectRadioChannel(12); }, "-时光频道- 是分组标题，不能选择", ""},
        {[&] { return actions->selectRadioChannel("40"); }, "", "华语"},
        {[&] { return actions->speak(QString()); }, "say 需要一段文字", ""},
    };
    for (const auto& c : cases) {
        const Result r = c.act();
        EXPECT_EQ(r.error.toStdString(), c.error);
        // ok() must hold exactly when the expected error is empty, which is tested by its first
        // character.
        EXPECT_EQ(r.ok(), !*c.error) << c.error;
        if (r.ok())
            EXPECT_EQ(r.subject.toStdString(), c.subject);
    }
    // Each setting holds its last accepted value. For the voice, the subject was "3" while the
    // stored index is 2.
    EXPECT_EQ(core->settings()->intervalText(), "30");
    EXPECT_EQ(core->settings()->groupName(), "新群");
    EXPECT_EQ(core->settings()->voiceIndex(), 2);
    EXPECT_EQ(core->radio()->RadioChannel(), "public_yuzhong_huayu");

    // With voice off, speak refuses even non-empty text.
    actions->setVoiceEnabled(false);
    const Result r = actions->speak("你好");
    EXPECT_EQ(r.error, "语音未开启（voice on 开启）");
}
