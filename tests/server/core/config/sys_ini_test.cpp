// The sys.ini table: every key reads its valid values and refuses the
// others, the defaults stand when a key is absent, saving keeps what else the
// file holds, and the README lists the table as it is.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

#include "common/ini_file.h"
#include "readme_block.h"
#include "protocol/gbk.h"
#include "server/core/config/channel_limits.h"
#include "server/core/config/sys_ini.h"

using namespace lirune;
using namespace lirune::server;
using namespace std::chrono_literals;

namespace {

// An unknown key reads as a marker text that no stored value matches.
std::string read(const SysIni& s, std::string_view section, std::string_view key)
{
    const SysIniKey* row = findSysIniKey(section, key);
    return row ? row->get(s, *row) : "(no such key)";
}

// The text is converted to GBK first, because sys.ini is kept in GBK, as the save test's byte
// comparison shows. An ASSERT failure here ends only this helper, not the test.
void writeFile(const QString& path, const std::string& utf8)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(utf8ToGbk(utf8)));
}

struct Case {
    std::string_view section;
    const char* key;
    const char* value;
    // Set values are normalised before they are stored: "on" reads back as "真", " Baidu " as
    // "baidu", and "a.lan, b.lan ," as "a.lan,b.lan".
    const char* stored; // what the key then reads; nullptr: refused, nothing changed
};

// Short names for the window's section and the server's own section.
constexpr std::string_view W = kWindSection;
constexpr std::string_view L = kLiruneSection;

// Switches in [Lirune] take 真/假 or words such as on, yes, true and 0. The [Wind] switch takes only
// 真 or 假. Address keys must have an http or https scheme, checked case-insensitively. The other
// test of this file also requires each key to have at least one stored case here.
const Case kCases[] = {
    {W, "时间间隔", "30", "30"},
    {W, "时间间隔", "", ""}, // the window's box takes any text
    {W, "群名称", "周五歌会", "周五歌会"},
    {W, "是否选中", "假", "假"},
    {W, "是否选中", "真", "真"},
    {W, "是否选中", "也许", nullptr},
    {W, "是否选中", "false", nullptr}, // the window's own switch is "真" or "假" only
    {L, "AllowSkip", "真", "真"},
    {L, "AllowSkip", "on", "真"},
    {L, "FairQueue", "yes", "真"},
    {L, "FairQueue", "0", "假"},
    {L, "VoteSkip", "true", "真"},
    {L, "VoteSkip", "maybe", nullptr},
    {L, "NoDuplicates", "真", "真"},
    {L, "NoDuplicates", "sometimes", nullptr},
    {L, "MaxWaitingPerUser", "3", "3"},
    {L, "MaxWaitingPerUser", "-1", nullptr},
    {L, "MaxWaitingPerUser", "1001", nullptr},
    {L, "ReplayCooldownMinutes", "1440", "1440"},
    {L, "ReplayCooldownMinutes", "30分钟", nullptr},
    {L, "MaxSongMinutes", "0", "0"},
    {L, "MaxSongMinutes", "8", "8"},
    {L, "MaxSongMinutes", "601", nullptr},
    {L, "MusicDir", "/srv/音乐", "/srv/音乐"},
    {L, "MusicApiBase", " https://music.lan:3443 ", "https://music.lan:3443"},
    {L, "MusicApiBase", "file:///etc/passwd", nullptr},
    {L, "MusicPageBase", "", ""},
    {L, "MusicPageBase", "music.lan", nullptr},
    {L, "RadioApiBase", "http://radio.lan", "http://radio.lan"},
    {L, "RadioApiBase", "", nullptr},
    {L, "EmoticonSearchBase", "http://pics.lan", "http://pics.lan"},
    {L, "UpdateBase", "http://update.lan", "http://update.lan"},
    {L, "UpdateHost", "http://old.lan", "http://old.lan"}, // the older name still reads
    {L, "UpdateBase", "update.lan", nullptr},
    {L, "TlsRelaxedHosts", "a.lan, b.lan ,", "a.lan,b.lan"},
    {L, "AudioOutput", "null", "null"},
    {L, "WebPort", "0", "0"},
    {L, "WebPort", "65535", "65535"},
    {L, "WebPort", "65536", nullptr},
    {L, "WebPort", "-1", nullptr},
    {L, "WebPort", "web", nullptr},
    {L, "SpeechEngine", " Baidu ", "baidu"},
    {L, "SpeechEngine", "second", "second"},
    {L, "SpeechEngine", "offline", "offline"},
    {L, "SpeechEngine", "cloud", nullptr},
    {L, "SpeechEngine", "", nullptr},
    {L, "BaiduClientId", "abc123", "abc123"},
    {L, "BaiduClientSecret", "s3cr3t", "s3cr3t"},
    {L, "BaiduClientSecret", "a\r\nb", nullptr},
    {L, "BaiduOAuthBase", "https://oauth.example", "https://oauth.example"},
    {L, "BaiduOAuthBase", "oauth.example", nullptr},
    {L, "BaiduSynthesisBase", "HTTP://127.0.0.1:9", "HTTP://127.0.0.1:9"},
    {L, "BaiduSynthesisBase", "http://a b", nullptr},
    {L, "SecondServiceBase", "http://speech.example", "http://speech.example"},
    {L, "SecondServiceBase", "", ""},
    {L, "SecondOrigin", "ftp://x", nullptr},
    {L, "SecondOrigin", "https://front.example", "https://front.example"},
    {L, "SecondSynthesisHost", "tts.example", "tts.example"},
    {L, "SecondSynthesisHost", "tts.example:8080", "tts.example:8080"},
    {L, "SecondSynthesisHost", "http://tts.example/", "http://tts.example/"},
    {L, "SecondSynthesisHost", "tts.example/synth", nullptr},
    {L, "SecondSynthesisHost", "a b", nullptr},
    {L, "ConnectionQueueMB", "16", "16"},
    {L, "ConnectionQueueMB", " 16 ", "16"},
    {L, "ConnectionQueueMB", "0", nullptr},
    {L, "ConnectionQueueMB", "-5", nullptr},
    {L, "ConnectionQueueMB", "16MB", nullptr},
    {L, "ConnectionQueueMB", "", nullptr},
    {L, "ConnectionQueueMB", "4097", nullptr},
    {L, "WriteStallSeconds", "5", "5"},
    {L, "WriteStallSeconds", "1.5", nullptr},
    {L, "ReadStallSeconds", "3600", "3600"},
    {L, "ReadStallSeconds", "3601", nullptr},
    {L, "MaxMessageMB", "32", "32"},
    {L, "MaxMessageMB", "99999999999999999999", nullptr},
    {L, "ConnectionsPerAddress", "0", "0"}, // off
    {L, "ConnectionsPerAddress", "-1", nullptr},
    {L, "MessageBurst", "20", "20"},
    {L, "MessageBurst", "8.5", nullptr},
    {L, "MessagesPerSecond", "0", "0"},
    {L, "MessagesPerSecond", "100001", nullptr},
    {L, "KickCooldownSeconds", "0", "0"}, // off
    {L, "KickCooldownSeconds", "86400", "86400"},
    {L, "KickCooldownSeconds", "86401", nullptr},
    {L, "KickCooldownSeconds", "1m", nullptr},
    {L, "UnhandledMessages", "256", "256"},
    {L, "UnhandledMessages", "", nullptr},
    {L, "Loudness", "假", "假"},
    {L, "Loudness", "on", "真"},
    {L, "Loudness", "半", nullptr},
    {L, "LoudnessTarget", "-23", "-23"},
    {L, "LoudnessTarget", "-41", nullptr},
    {L, "LoudnessTarget", "-18dB", nullptr},
    {L, "LoudnessUnmeasured", "off", "off"},
    {L, "LoudnessUnmeasured", "normalise", nullptr},
    {L, "NoSuchKey", "1", nullptr},
    {W, "AllowSkip", "真", nullptr}, // a key belongs to its own section
};

// Each case checks that the return value matches whether a value is expected. It then checks that
// the key reads the stored text, or its old default on refusal, and that every other key is
// unchanged.
TEST(SysIniTable, EveryKeyReadsItsValidValuesAndRefusesTheOthers)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.section) + " " + c.key + "=" + c.value);
        SysIni s;
        const SysIni before;
        EXPECT_EQ(setSysIniValue(s, c.section, c.key, c.value), c.stored != nullptr);
        // Keys with no row, such as NoSuchKey or AllowSkip under [Wind], can only be checked for
        // refusal.
        if (!findSysIniKey(c.section, c.key))
            continue;
        EXPECT_EQ(read(s, c.section, c.key), c.stored ? c.stored : read(before, c.section, c.key));
        // Nothing but the key itself changes.
        for (const SysIniKey& other : sysIniKeys())
            if (findSysIniKey(c.section, c.key) != &other)
                EXPECT_EQ(other.get(s, other), other.get(before, other)) << other.key;
    }
}

// Checks each row of the table: a section and key pair that is unique, one of the two known
// sections, help and form text, at least one storing case, and a default that survives its own
// setter.
TEST(SysIniTable, EveryKeyIsDeclaredOnceAndTested)
{
    std::set<std::pair<std::string_view, std::string_view>> seen;
    for (const SysIniKey& row : sysIniKeys()) {
        SCOPED_TRACE(std::string(row.key));
        EXPECT_TRUE(seen.insert({row.section, row.key}).second) << "declared twice";
        EXPECT_TRUE(row.section == kWindSection || row.section == kLiruneSection);
        EXPECT_FALSE(row.help.empty());
        EXPECT_FALSE(row.form.empty());
        // A case counts for whichever row findSysIniKey gives for its key.
        EXPECT_TRUE(std::any_of(std::begin(kCases), std::end(kCases), [&](const Case& c) {
            return c.stored && findSysIniKey(c.section, c.key) == &row;
        })) << "no case above stores a value";
        // What a key writes, it reads back as the same value.
        SysIni s;
        // The default must be a value its setter accepts. RadioApiBase refuses empty text, so it
        // needs a non-empty default.
        const std::string written = row.get(s, row);
        EXPECT_TRUE(row.set(s, row, written)) << written;
        EXPECT_EQ(row.get(s, row), written);
    }
}

TEST(SysIniTable, TheDefaultsAreTheTypedOnes)
{
    const SysIni s;
    EXPECT_EQ(read(s, W, "时间间隔"), "1");
    EXPECT_EQ(read(s, W, "群名称"), "我的群名称");
    EXPECT_EQ(read(s, W, "是否选中"), "真");
    EXPECT_EQ(read(s, L, "AllowSkip"), "假");
    EXPECT_EQ(read(s, L, "WebPort"), "8080");
    EXPECT_EQ(read(s, L, "MusicApiBase"), "http://127.0.0.1:3000");
    EXPECT_EQ(read(s, L, "SpeechEngine"), "offline");
    EXPECT_EQ(read(s, L, "AudioOutput"), "");
    // The cloud engines' credentials and addresses: the first has defaults,
    // the second is not configured until the operator sets it.
    for (const SysIniKey& row : sysIniKeys())
        if (!row.neededBy.empty())
            EXPECT_EQ(row.get(s, row).empty(), row.neededBy == "second") << row.key;
    // The channel's limits are the channel's own.
    EXPECT_EQ(read(s, L, "ConnectionQueueMB"), "64");
    EXPECT_EQ(read(s, L, "WriteStallSeconds"), "20");
    EXPECT_EQ(read(s, L, "ReadStallSeconds"), "20");
    EXPECT_EQ(read(s, L, "MaxMessageMB"), "8");
    EXPECT_EQ(maxMessageBytes(ChannelOptions{}), kDefaultMaxMessageSize);
}

// The keys set through SysIni must reach s.channel converted to bytes and seconds. Plain counts
// are passed as they are.
TEST(SysIniTable, TheChannelLimitsReachTheChannelInItsUnits)
{
    SysIni s;
    for (const auto& [key, value] : {std::pair{"ConnectionQueueMB", "16"},
                                     {"WriteStallSeconds", "5"},
                                     {"ReadStallSeconds", "7"},
                                     {"MaxMessageMB", "32"},
                                     {"ConnectionsPerAddress", "4"},
                                     {"MessageBurst", "20"},
                                     {"MessagesPerSecond", "3"},
                                     {"UnhandledMessages", "100"}})
        ASSERT_TRUE(setSysIniValue(s, L, key, value)) << key;
    EXPECT_EQ(s.channel.maxConnectionsPerAddress, 4);
    EXPECT_EQ(s.channel.messageBurst, 20);
    EXPECT_EQ(s.channel.messagesPerSecond, 3);
    EXPECT_EQ(s.channel.maxUnhandledMessages, 100);
    EXPECT_EQ(s.channel.maxQueuedBytes, 16u * 1024 * 1024);
    EXPECT_EQ(s.channel.writeStallTimeout, 5s);
    EXPECT_EQ(s.channel.stallTimeout, 7s);
    EXPECT_EQ(maxMessageBytes(s.channel), 32u * 1024 * 1024);
    EXPECT_GT(s.channel.maxMessageSize, maxMessageBytes(s.channel)); // room for the wrapper
}

// Each test gets its own temporary directory. load clears the reported lines first, so they hold
// only that load's complaints, in order.
class SysIniFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return sysIniPath(dir.path()); }
    std::vector<std::string> reported;
    SysIni load()
    {
        reported.clear();
        return SysIni::load(path(), [this](const std::string& line) { reported.push_back(line); });
    }
};

// With no file, nothing exists, nothing is reported, and every key reads the same as in a default
// SysIni.
TEST_F(SysIniFile, NoFileGivesTheDefaultsAndReportsNothing)
{
    const SysIni s = load();
    EXPECT_FALSE(s.exists);
    EXPECT_TRUE(reported.empty());
    const SysIni defaults;
    for (const SysIniKey& row : sysIniKeys())
        EXPECT_EQ(row.get(s, row), row.get(defaults, row)) << row.key;
}

// A [Wind] key missing from the file reads empty, not its default. An invalid [Wind] value keeps
// its default and is not reported. Only [Lirune] values that are out of range, unknown or invalid
// are reported, in file order. A valid one, such as MaxMessageMB=2, gives 2 MiB.
TEST_F(SysIniFile, MissingWindKeysReadEmptyAndBadLiruneValuesAreReportedInFileOrder)
{
    writeFile(path(), "[Wind]\r\n群名称=只有群名\r\n是否选中=也许\r\n"
                      "[Lirune]\r\nWebPort=99999\r\nFairQueue=真\r\nFrobnicate=1\r\nMaxMessageMB=2\r\n"
                      "VoteSkip=maybe\r\nMusicApiBase=http://music.lan\r\n");
    const SysIni s = load();
    EXPECT_TRUE(s.exists);
    EXPECT_EQ(s.interval, "");
    EXPECT_EQ(s.groupName, "只有群名");
    EXPECT_TRUE(s.voiceOn); // an odd value keeps the default
    EXPECT_TRUE(s.fairQueue);
    EXPECT_FALSE(s.voteSkip);
    EXPECT_EQ(s.webPort, 8080);
    EXPECT_EQ(maxMessageBytes(s.channel), 2u * 1024 * 1024);
    EXPECT_EQ(s.services.musicApiBase, "http://music.lan");
    EXPECT_EQ(reported, (std::vector<std::string>{"sys.ini [Lirune] WebPort 的值无效，已忽略",
                                                  "sys.ini [Lirune] Frobnicate 的值无效，已忽略",
                                                  "sys.ini [Lirune] VoteSkip 的值无效，已忽略"}));
}

// A fresh file gets the three [Wind] keys only, in GBK with CRLF line ends, and false written as
// 假. Switches that are off and not already in the file are not added.
TEST_F(SysIniFile, SavingWritesTheWindowsKeysAndKeepsEverythingElse)
{
    // A fresh file: the three [Wind] keys only, while the switches are off.
    SysIni::Values v;
    v.interval = "30";
    v.groupName = "周五歌会";
    v.voiceOn = false;
    ASSERT_TRUE(SysIni::save(path(), v));
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), utf8ToGbk("[Wind]\r\n时间间隔=30\r\n群名称=周五歌会\r\n是否选中=假\r\n"));
    f.close();

    // A comment, an unknown [Wind] key, unknown [Lirune] keys and a whole other section must all
    // survive the save.
    writeFile(path(), "; 注释\r\n[Wind]\r\n时间间隔=5\r\n自定义=保留\r\n[Lirune]\r\nMusicApiBase=http://music.lan\r\n"
                      "Unknown=x\r\nVoteSkip=真\r\n[Other]\r\nA=1\r\n");
    v.fairQueue = true; // on: written
    v.voteSkip = false; // off but already in the file: written
    ASSERT_TRUE(SysIni::save(path(), v));
    const IniFile ini = IniFile::load(path().toStdString());
    EXPECT_EQ(ini.text("Wind", "时间间隔"), "30");
    EXPECT_EQ(ini.text("Wind", "自定义"), "保留");
    EXPECT_EQ(ini.text("Lirune", "MusicApiBase"), "http://music.lan");
    EXPECT_EQ(ini.text("Lirune", "Unknown"), "x");
    EXPECT_EQ(ini.text("Lirune", "FairQueue"), "真");
    EXPECT_EQ(ini.text("Lirune", "VoteSkip"), "假");
    // AllowSkip is off and was not in the file, so nothing is written for it.
    EXPECT_FALSE(ini.value("Lirune", "AllowSkip"));
    EXPECT_EQ(ini.text("Other", "A"), "1");

    const SysIni back = load();
    EXPECT_EQ(back.interval, v.interval);
    EXPECT_EQ(back.groupName, v.groupName);
    EXPECT_EQ(back.voiceOn, v.voiceOn);
    EXPECT_EQ(back.fairQueue, v.fairQueue);
    EXPECT_EQ(back.voteSkip, v.voteSkip);
    EXPECT_EQ(back.services.musicApiBase, "http://music.lan");
    // Unknown is kept in the file but is not a key, so loading it back reports it.
    EXPECT_EQ(reported, std::vector<std::string>{"sys.ini [Lirune] Unknown 的值无效，已忽略"});
}

// Each key must start a help line, followed by a space, and that line must carry its help text.
// Non-secret keys also show their default. The built-in Baidu secret must appear neither in the
// help nor in the markdown.
TEST(SysIniHelp, ListsEveryKeyWithItsDefaultAndNoSecret)
{
    const QString help = sysIniHelp();
    const QStringList lines = help.split(QLatin1Char('\n'));
    for (const SysIniKey& row : sysIniKeys()) {
        const QString key = QString::fromUtf8(row.key.data(), static_cast<qsizetype>(row.key.size()));
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const QString& l) { return l.trimmed().startsWith(key + ' '); });
        ASSERT_NE(line, lines.end()) << row.key;
        EXPECT_TRUE(line->contains(QString::fromUtf8(row.help.data(), static_cast<qsizetype>(row.help.size()))));
        if (!row.secret)
            EXPECT_TRUE(line->contains(QString::fromStdString(row.get(SysIni{}, row)))) << row.key;
    }
    EXPECT_FALSE(help.contains(QString::fromUtf8(DefaultBaiduClientSecret.data())));
    EXPECT_FALSE(sysIniMarkdown().contains(QString::fromUtf8(DefaultBaiduClientSecret.data())));
}

// The README's settings table lies between its markers.
TEST(SysIniHelp, TheReadmeListsTheTableAsItIs)
{
    // The block between the "sys.ini settings" markers must equal sysIniMarkdown exactly. Any
    // change to the table means replacing that block.
    const std::optional<QString> block = lirune::test::readmeBlock(QStringLiteral("sys.ini settings"));
    ASSERT_TRUE(block) << "README.md lacks the settings markers";
    EXPECT_EQ(block->toStdString(), sysIniMarkdown().toStdString())
        << "Put the table above between the markers in README.md";
}

} // namespace
