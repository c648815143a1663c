/*
 * Ties the operator console's command table to README.md and to its own help text, then runs
 * commands in a ServerFixture room. readmeHelpBlock and commandNames pull the documented command
 * list from the README. The first two tests need no server, while the fixture tests use core and
 * joined clients and check the exact answers and the settings left behind.
 */
#include <QFile>
#include <QSet>
#include <QStringList>

#include "server/console/console.h"
#include "server/console/console_commands.h"
#include "server/core/config/sys_ini.h"
#include "tests/server/server_fixture.h"

using namespace lirune;
using namespace lirune::server;
using namespace lirune::test;

namespace {

// The fenced block of README.md that shows what `help` prints: it starts
// with the line "命令：".
QStringList readmeHelpBlock()
{
    // LIRUNE_SOURCE_DIR gives the source tree; if the file cannot be opened the list is empty and
    // the test asserts on it.
    QFile file(QStringLiteral(LIRUNE_SOURCE_DIR "/README.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QStringList block;
    // Starting at 1 lets lines[i - 1] be the fence line. The block runs from the "命令：" line up to
    // the next fence, fences excluded, and only the first such block is taken.
    for (int i = 1; i < lines.size(); ++i) {
        if (!lines[i - 1].startsWith(QLatin1String("```")) || lines[i] != QStringLiteral("命令："))
            continue;
        for (int j = i; j < lines.size() && !lines[j].startsWith(QLatin1String("```")); ++j)
            block << lines[j];
        break;
    }
    return block;
}

QStringList commandNames(const QStringList& helpLines)
{
    QStringList names;
    // mid(1) skips the heading line. The name is the first word of each trimmed line, so "
    // allowskip on|off …" gives "allowskip".
    for (const QString& line : helpLines.mid(1))
        names << line.trimmed().section(QLatin1Char(' '), 0, 0);
    return names;
}

} // namespace

TEST(ConsoleCommandsTest, TheReadmeListsExactlyTheTableAsHelpPrintsIt)
{
    const QStringList readme = readmeHelpBlock();
    ASSERT_FALSE(readme.isEmpty()) << "README.md has no fenced block starting with 命令：";
    QStringList help = consoleHelp().split(QLatin1Char('\n'));
    // Empty lines are removed so that a trailing newline in the help does not add a line the
    // README lacks.
    help.removeAll(QString());

    QStringList table;
    for (const ConsoleCommand& c : consoleCommands())
        table << QString::fromUtf8(c.name);
    const QStringList listed = commandNames(readme);
    // Both directions are checked, so a missing and an extra name each get their own message
    // before the whole text is compared.
    for (const QString& name : table)
        EXPECT_TRUE(listed.contains(name)) << "README.md does not list " << name.toStdString();
    for (const QString& name : listed)
        EXPECT_TRUE(table.contains(name)) << "README.md lists " << name.toStdString() << ", which is no command";
    EXPECT_EQ(readme.join(QLatin1Char('\n')).toStdString(), help.join(QLatin1Char('\n')).toStdString());
}

TEST(ConsoleCommandsTest, EveryWordFindsOneRowAndEveryRowHasAHelpLine)
{
    QSet<QString> words;
    for (const ConsoleCommand& c : consoleCommands()) {
        // alias may be null. The name and the alias must both be lowercase, unique across the
        // table, and found back to this same row.
        for (const char* word : {c.name, c.alias}) {
            if (!word)
                continue;
            const QString w = QString::fromUtf8(word);
            EXPECT_EQ(w, w.toLower()) << word;
            EXPECT_FALSE(words.contains(w)) << "two rows answer to " << word;
            words.insert(w);
            EXPECT_EQ(findConsoleCommand(w), &c) << word;
        }
        EXPECT_FALSE(c.help.isEmpty()) << c.name;
        EXPECT_NE(c.run, nullptr) << c.name;
    }
    EXPECT_EQ(findConsoleCommand(QStringLiteral("frobnicate")), nullptr);
    // Help texts line up however long the command's arguments are.
    const QStringList lines = consoleHelp().split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
    ASSERT_EQ(lines.size(), static_cast<int>(consoleCommands().size()));
    for (const QString& line : lines)
        EXPECT_TRUE(line.at(22) == QLatin1Char(' ') && line.at(23) != QLatin1Char(' ')) << line.toStdString();
}

using ConsoleCommandsCoreTest = ServerFixture;

// A command that needs an argument and is given none says what it needs and
// changes nothing.
TEST_F(ConsoleCommandsCoreTest, ACommandWithoutItsArgumentSaysWhatItNeeds)
{
    OperatorConsole console(core.get());
    // One queued song; it must still be queued once every argument-less command has run.
    core->dispatcher()->AddToQueue(1, {"A", "一", "x", "1", "1", "1"});
    const QString group = core->settings()->groupName();
    const QString interval = core->settings()->intervalText();
    for (const ConsoleCommand& c : consoleCommands()) {
        const QString synopsis = QString::fromUtf8(c.synopsis);
        // A command with no synopsis, or with only an optional "[...]" one, needs no argument and
        // is skipped.
        if (synopsis.isEmpty() || synopsis.startsWith(QLatin1Char('[')))
            continue;
        const QString answer = console.handleLine(QString::fromUtf8(c.name));
        // The two wordings a refusal takes: "需要" or "没有编号", as in "interval 需要" and "没有编号为 x 的用户".
        EXPECT_TRUE(answer.contains(QStringLiteral("需要")) || answer.contains(QStringLiteral("没有编号")))
            << c.name << ": " << answer.toStdString();
    }
    EXPECT_EQ(core->settings()->groupName(), group);
    EXPECT_EQ(core->settings()->intervalText(), interval);
    EXPECT_EQ(core->queue()->size(), 1);
}

// What each command prints, byte for byte, run in this order on one room.
TEST_F(ConsoleCommandsCoreTest, AnswersAsTheOperatorReadsThem)
{
    OperatorConsole console(core.get());
    // A and B join as users 1 and 2, and three songs "一", "二", "三" are queued.
    auto a = joined("A");
    auto b = joined("B");
    for (const char* song : {"一", "二", "三"})
        core->dispatcher()->AddToQueue(1, {"A", song, "x", "1", "1", "1"});
    struct Case {
        const char* line;
        const char* answer;
    } cases[] = {
        {"now", "当前暂无播放歌曲\t-\t停止\t00:00 / 00:00\t当前暂无歌词\n"},
        {"kick 3", "没有编号为 3 的用户（用 users 查看编号）\n"},
        {"ban 2", "ban：B\n"},
        {"UNBAN 2", "unban：B\n"},
        {"interval 5", "用户点歌时间限制：5 秒\n"},
        {"group   新群  ", "群名：新群\n"},
        {"allowskip 开", "allowskip：on\n"},
        {"random off", "random：off\n"},
        {"seek 500", "已跳到 500‰\n"},
        {"seek 2000", "seek 需要 0 到 1000 之间的整数\n"},
        {"delete 2", "delete：二\n"},
        {"playnow 9", "没有编号为 9 的已点歌曲（用 queue 查看编号）\n"},
        {"channel 12", "-时光频道- 是分组标题，不能选择\n"},
        {"channel 99", "channel 需要 0 到 44 之间的编号（用 channels 查看）\n"},
        {"channel 40", "电台频道：华语\n"},
        {"voicecode 3", "语音：3（代码 4）\n"},
        {"voicecode 9", "voicecode 需要 0 到 3 之间的编号\n"},
        {"voice 关", "voice：off\n"},
        {"loudness off", "loudness：off\n"},
        {"loudness 半", "loudness 需要 on 或 off\n"},
        {"say 你好", "语音未开启（voice on 开启）\n"},
        {"skip", "已切歌\n"},
        {"pause", "已暂停\n"},
        {"resume", "继续播放\n"},
        {"clear", "已清空已点歌曲\n"},
        {"queue", "（没有已点歌曲）\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(console.handleLine(QString::fromUtf8(c.line)).toStdString(), c.answer) << c.line;
    // The channel list marks the selected channel 40 with "*".
    EXPECT_TRUE(console.handleLine("channels").contains("\n40\t华语\t*\n"));
    EXPECT_EQ(core->settings()->groupName(), "新群");
    EXPECT_EQ(core->settings()->voiceIndex(), 3);
    // Loudness off reaches the player and sys.ini.
    EXPECT_FALSE(core->player()->loudness().enabled);
    // The sys.ini file is written later, so it is polled.
    EXPECT_TRUE(waitFor([&] { return !SysIni::load(core->settings()->sysIniPath()).loudnessOn; }));
}
