/*
 * Runs VoiceBroadcast inside PlaybackFixture's server core on the offline engine and records each
 * started signal's text and voice in order. Song announcements follow the voice switch. Client
 * "语音播报" messages ignore the switch but are limited to one per client per minute, need two fields
 * and are cut to 200 characters. Console say and voicecode pick voices by their position in
 * kServerVoices. A newer utterance replaces an older one, and the audio files are removed
 * afterwards.
 */
#include <QDir>
#include <algorithm>

#include "common/tables/voice_table.h"
#include "server/console/console.h"
#include "server/core/speech/voice_broadcast.h"
#include "tests/server/playback_fixture.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;
using namespace std::chrono_literals;

namespace {

class VoiceTest : public PlaybackFixture {
protected:
    // Filled from the started signal, so it holds only utterances whose playback began, in that
    // order.
    std::vector<std::pair<QString, QString>> spoken; // text, voice
    void SetUp() override
    {
        PlaybackFixture::SetUp();
        QObject::connect(core->voice(), &VoiceBroadcast::started,
                         [this](const QString& text, const QString& voice) { spoken.emplace_back(text, voice); });
        // Every test relies on the offline engine, so no speech service is contacted.
        ASSERT_EQ(core->voice()->engine()->name(), "offline");
    }
};

} // namespace

TEST_F(VoiceTest, SongStartsAreAnnouncedOverTheMusicWhileTheSwitchIsOn)
{
    auto a = joined("A");
    ASSERT_TRUE(core->settings()->voiceEnabled());
    request(*a, "A", "长歌", "某乐队");
    ASSERT_TRUE(waitFor([&] { return spoken.size() == 1; }, 10s));
    // The announcement joins the requester's name and the song title, spoken with voice "0".
    EXPECT_EQ(spoken[0].first, "即将播放的歌曲来自 A 点播的长歌");
    EXPECT_EQ(spoken[0].second, "0");
    // Speech and music play at the same time.
    EXPECT_TRUE(waitFor([&] { return core->voice()->playing() && state() == AudioEngine::State::Playing; }));

    core->settings()->setVoiceEnabled(false);
    request(*a, "A", "Song B", "Ann/Ben");
    ASSERT_TRUE(waitFor([&] { return core->queue()->size() == 1; }));
    core->scheduler()->SkipSong();
    // The second song has started (a second "歌曲播放" message) while the switch is off.
    ASSERT_TRUE(waitFor([&] { return a->count("歌曲播放") == 2; }, 5s));
    // A predicate that never holds makes waitFor a plain wait, giving any late announcement time
    // to show up.
    waitFor([] { return false; }, 500ms);
    EXPECT_EQ(spoken.size(), 1u) << spoken.back().first.toStdString();
}

TEST_F(VoiceTest, ClientTextsAreSpokenWhateverTheSwitchOncePerMinute)
{
    core->settings()->setVoiceEnabled(false);
    auto a = joined("A");
    auto b = joined("B");
    a->send("语音播报", {"A想对B说，你好", "10003"});
    ASSERT_TRUE(waitFor([&] { return spoken.size() == 1; }, 10s));
    EXPECT_EQ(spoken[0], std::make_pair(QString("A想对B说，你好"), QString("10003")));

    auto c = joined("C");
    // Of the next three, only B's valid message is spoken. A is still within its minute, and B's
    // one-field message is dropped.
    a->send("语音播报", {"A想对B说，再来一次", "62060"}); // too soon
    b->send("语音播报", {"只有一个字段"});                // wrong field count
    b->send("语音播报", {"B想对A说，好呀", "68030"});
    ASSERT_TRUE(waitFor([&] { return spoken.size() == 2; }, 10s));
    // One at a time: a newer utterance replaces one still being synthesised.
    c->send("语音播报", {"C想对A说，" + std::string(300, 'x'), "62060"}); // too long: cut, still spoken
    ASSERT_TRUE(waitFor([&] { return spoken.size() == 3; }, 10s));
    waitFor([] { return false; }, 300ms);
    ASSERT_EQ(spoken.size(), 3u);
    // The 6 characters of "C想对A说，" plus 194 x give 200.
    const QString cut = "C想对A说，" + QString(194, 'x'); // 200 characters
    // Each is counted rather than indexed, because the order of B's and C's utterances is not
    // fixed.
    EXPECT_TRUE(std::count(spoken.begin(), spoken.end(), std::make_pair(cut, QString("62060"))) == 1);
    EXPECT_TRUE(std::count(spoken.begin(), spoken.end(), std::make_pair(QString("B想对A说，好呀"), QString("68030"))) ==
                1);
    EXPECT_TRUE(core->logText().contains("已忽略 A 的语音播报（一分钟内只能播报一次）"));
    EXPECT_TRUE(core->logText().contains("C 的语音播报超过 200 字，只播报前 200 字"));
}

TEST_F(VoiceTest, OperatorTextUsesTheChosenVoiceAndNeedsTheSwitch)
{
    OperatorConsole console(core.get());
    // Position 2 in the voice list has code "3".
    core->settings()->setVoiceIndex(2);
    EXPECT_EQ(core->settings()->VoiceCode(), "3");
    EXPECT_TRUE(console.handleLine("say 大家好").contains("语音播报"));
    ASSERT_TRUE(waitFor([&] { return spoken.size() == 1; }, 10s));
    EXPECT_EQ(spoken[0], std::make_pair(QString("大家好"), QString("3")));
    console.handleLine("voicecode 1");
    EXPECT_EQ(core->settings()->VoiceCode(), "1");

    core->settings()->setVoiceEnabled(false);
    EXPECT_TRUE(console.handleLine("say 不该说").contains("语音未开启"));
    // With the switch off, both the console and actions()->speak refuse, and nothing reaches the
    // player.
    EXPECT_FALSE(core->actions()->speak("也不该说").ok());
    waitFor([] { return false; }, 300ms);
    EXPECT_EQ(spoken.size(), 1u);
}

TEST_F(VoiceTest, EveryListedVoiceIsChosenByItsPositionAndOthersAreRefused)
{
    OperatorConsole console(core.get());
    const QString help = console.handleLine("help");
    for (size_t i = 0; i < kServerVoices.size(); ++i) {
        const QString code = QString::fromUtf8(kServerVoices[i].code);
        SCOPED_TRACE(code.toStdString());
        // Help lists each voice as its position followed by its caption.
        EXPECT_TRUE(help.contains(QStringLiteral("%1 %2").arg(i).arg(QString::fromUtf8(kServerVoices[i].caption))));
        EXPECT_TRUE(console.handleLine(QStringLiteral("voicecode %1").arg(i)).contains(code));
        EXPECT_EQ(core->settings()->VoiceCode(), code);
    }
    const QString last = core->settings()->VoiceCode();
    // Out-of-range and non-numeric positions get the range message and leave the voice code
    // unchanged.
    for (const char* bad : {"voicecode 4", "voicecode -1", "voicecode x"}) {
        EXPECT_TRUE(console.handleLine(bad).contains("0 到 3")) << bad;
        EXPECT_EQ(core->settings()->VoiceCode(), last) << bad;
    }
    // A position the list does not have speaks with the first voice.
    core->settings()->setVoiceIndex(7);
    // A stored position beyond the list gives the first voice's code.
    EXPECT_EQ(core->settings()->VoiceCode(), QString::fromUtf8(kServerVoices.front().code));
}

TEST_F(VoiceTest, ANewUtteranceReplacesTheOldAndFilesAreRemoved)
{
    VoiceBroadcast* voice = core->voice();
    voice->speak("第一段比较长的话，用来占住播放器一会儿", "0");
    ASSERT_TRUE(waitFor([&] { return spoken.size() == 1; }, 10s));
    voice->speak("第二段", "1");
    ASSERT_TRUE(waitFor([&] { return spoken.size() == 2; }, 10s));
    // Only the file of the utterance now playing is kept.
    EXPECT_LE(QDir(voice->folder()).entryList(QDir::Files).size(), 1);
    ASSERT_TRUE(waitFor([&] { return !voice->playing(); }, 20s));
    ASSERT_TRUE(waitFor([&] { return QDir(voice->folder()).entryList(QDir::Files).isEmpty(); }));
    // Both utterances count as played, including the one that was replaced.
    EXPECT_EQ(voice->playedCount(), 2);
}
