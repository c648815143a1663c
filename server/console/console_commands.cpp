/*
 * Defines the console's command table and the helpers its rows share. Each row pairs a word, an
 * argument synopsis and a help line with a function that reads or changes the server through
 * ConsoleContext and returns the text to print. findConsoleCommand searches the rows in order, and
 * consoleHelp prints them in that same order. Templates stamp out rows that differ only in which
 * OperatorActions setter, settings getter or queue-rule field they touch. Most action results
 * print as the command name and subject, or as the reason nothing was done.
 */
#include "server/console/console_commands.h"

#include <QStringList>

#include "common/tables/voice_table.h"
#include "server/core/audio/audio_player.h"
#include "server/core/operator_actions.h"
#include "server/core/playback/lyrics.h"
#include "server/core/playback/song_starter.h"
#include "server/core/radio/radio.h"
#include "server/core/room/dispatcher.h"
#include "server/core/room/queue_times.h"
#include "server/core/server_core.h"
#include "server/core/server_settings.h"

namespace lirune::server {

namespace {

using Result = OperatorActions::Result;
using UserAction = OperatorActions::UserAction;
using SongAction = OperatorActions::SongAction;

// Help lines start their text in this column, past the name and arguments.
constexpr int kHelpColumn = 21;

// Accepts the English words or the one-character Chinese forms, only as exact matches: "On" or "
// on" is refused and leaves *on untouched.
bool parseOnOff(const QString& s, bool* on)
{
    if (s == QLatin1String("on") || s == QStringLiteral("开")) {
        *on = true;
        return true;
    }
    if (s == QLatin1String("off") || s == QStringLiteral("关")) {
        *on = false;
        return true;
    }
    return false;
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// "command：subject", or the reason nothing was done.
QString failed(const Result& result)
{
    // Prints only the error; callers that want the command name in front add it themselves, as
    // showOrSetLimit does.
    return result.error + QLatin1Char('\n');
}

// "command：subject", or the reason nothing was done.
QString answer(const ConsoleContext& c, const Result& result)
{
    return result.ok() ? QStringLiteral("%1：%2\n").arg(c.command, result.subject) : failed(result);
}

// A switch that must be given: `set` runs with the value.
template <void (OperatorActions::*set)(bool)> QString setSwitch(ConsoleContext& c, const QString& arg)
{
    // A value that is not one of the on/off words changes nothing and prints the command name with
    // what it needs.
    bool on = false;
    if (!parseOnOff(arg, &on))
        return QStringLiteral("%1 需要 on 或 off\n").arg(c.command);
    (c.actions->*set)(on);
    return QStringLiteral("%1：%2\n").arg(c.command, onOff(on));
}

// A switch that shows itself when no value is given.
template <void (OperatorActions::*set)(bool), bool (ServerSettings::*get)() const>
QString showOrSetSwitch(ConsoleContext& c, const QString& arg)
{
    // An empty argument reads the current value from the settings instead of calling the setter.
    if (arg.isEmpty())
        return QStringLiteral("%1：%2\n").arg(c.command, onOff((c.core->settings()->*get)()));
    return setSwitch<set>(c, arg);
}

// A queue rule's number, shown when no value is given; 0 is off.
template <OperatorActions::QueueLimit limit, int QueueRuleSettings::*field>
QString showOrSetLimit(ConsoleContext& c, const QString& arg)
{
    // The value is handed to setQueueLimit as text to parse and check; on success the number is
    // read back from the settings rather than echoed, so a stored 0 shows as off.
    if (!arg.isEmpty()) {
        const Result r = c.actions->setQueueLimit(limit, arg);
        if (!r.ok())
            return QStringLiteral("%1 ").arg(c.command) + failed(r);
    }
    const int value = c.core->settings()->queueRules().*field;
    return QStringLiteral("%1：%2\n").arg(c.command, value > 0 ? QString::number(value) : QStringLiteral("off"));
}

template <UserAction action> QString onUser(ConsoleContext& c, const QString& arg)
{
    return answer(c, c.actions->onUser(action, arg));
}

template <SongAction action> QString onSong(ConsoleContext& c, const QString& arg)
{
    return answer(c, c.actions->onSong(action, arg));
}

QString usersTable(ConsoleContext& c, const QString&)
{
    const auto& rows = c.core->users()->rows();
    if (rows.isEmpty())
        return QStringLiteral("（无在线用户）\n");
    QString out;
    // Rows are numbered from 1, the N that kick, ban and unban take; each line also lists that
    // user's waiting requests joined in one field.
    for (int i = 0; i < rows.size(); ++i) {
        const OnlineUser& u = rows[i];
        const QStringList waiting = c.core->dispatcher()->waitingRequests(u);
        out += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t等待 %7 首%8\n")
                   .arg(i + 1)
                   .arg(u.nickname, u.address)
                   .arg(u.handle)
                   .arg(u.joinedAt, requestStateText(u.requestState))
                   .arg(waiting.size())
                   .arg(waiting.isEmpty() ? QString() : QStringLiteral("：") + waiting.join(QStringLiteral("、")));
    }
    return out;
}

// "预计 14:32（约 6 分钟后）": the clock time for the operator, the wait for the room.
QString expectedText(double seconds)
{
    return QStringLiteral("预计 %1（%2）").arg(QueueTimes::clockText(seconds), QueueTimes::waitText(seconds));
}

QString queueTable(ConsoleContext& c, const QString&)
{
    const auto& rows = c.core->queue()->rows();
    if (rows.isEmpty())
        return QStringLiteral("（没有已点歌曲）\n");
    // One expected-time entry is read per queue row, at the same index as the row.
    const std::vector<double> until = c.core->queueTimes()->secondsUntil();
    QString out;
    // Numbers start at 1, matching the N that playnow and delete take.
    for (int i = 0; i < rows.size(); ++i)
        out += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                   .arg(i + 1)
                   .arg(rows[i].songName(), rows[i].artists(), rows[i].requester(), rows[i].columns[3],
                        expectedText(until[static_cast<size_t>(i)]));
    return out;
}

QString nowPlaying(ConsoleContext& c, const QString&)
{
    const NowPlaying& now = c.core->nowPlaying();
    AudioPlayer* p = c.core->player();
    const ChannelHandle h = c.core->starter()->channel();
    QString state;
    // Maps each of the four engine states to the word shown in the state column.
    switch (p->ChannelState(h)) {
    case AudioEngine::State::Stopped:
        state = QStringLiteral("停止");
        break;
    case AudioEngine::State::Playing:
        state = QStringLiteral("播放中");
        break;
    case AudioEngine::State::Stalled:
        state = QStringLiteral("缓冲中");
        break;
    case AudioEngine::State::Paused:
        state = QStringLiteral("已暂停");
        break;
    }
    // Position and length come from the player as bytes, are converted to seconds, truncated to
    // whole seconds and formatted by clockText; a missing requester shows as a dash.
    return QStringLiteral("%1\t%2\t%3\t%4 / %5\t%6\n")
        .arg(now.title, now.requester.isEmpty() ? QStringLiteral("-") : now.requester, state)
        .arg(clockText(static_cast<int64_t>(p->BytesToSeconds(h, p->ChannelPosition(h)))),
             clockText(static_cast<int64_t>(p->BytesToSeconds(h, p->ChannelLength(h)))), now.lyricLine);
}

QString channelsTable(ConsoleContext& c, const QString&)
{
    QString out;
    const auto& items = RadioChannels();
    const int selected = c.core->radio()->selectedPosition();
    // Unlike users and queue, channels are numbered from 0, the index that channel takes; the
    // selected row ends with a star.
    for (size_t i = 0; i < items.size(); ++i)
        out += QStringLiteral("%1\t%2%3\n")
                   .arg(i)
                   .arg(QString::fromUtf8(items[i].text),
                        static_cast<int>(i) == selected ? QStringLiteral("\t*") : QString());
    return out;
}

// "选择第 N 项语音（0 普通女声，1 普通男声，…）", from the voice list.
QString voiceChoices()
{
    QStringList choices;
    // Lists every entry of kServerVoices as its index and caption, so the voicecode help line
    // follows that table.
    for (size_t i = 0; i < kServerVoices.size(); ++i)
        choices << QStringLiteral("%1 %2").arg(i).arg(QString::fromUtf8(kServerVoices[i].caption));
    return QStringLiteral("选择第 N 项语音（") + choices.join(QStringLiteral("，")) + QStringLiteral("）");
}

// Row order is both the order help prints and the order findConsoleCommand searches. The table is
// built during static initialization, so voiceChoices runs then.
const std::vector<ConsoleCommand> kCommands = {
    {"help", "", "显示本帮助", [](ConsoleContext&, const QString&) { return consoleHelp(); }},
    {"users", "", "在线用户（带编号）与各自等待中的点歌", usersTable},
    {"qr", "", "手机加入的地址和二维码",
     [](ConsoleContext& c, const QString&) { return c.qrText ? c.qrText() : QStringLiteral("手机网页未开启\n"); }},
    {"kick", "N", "踢出第 N 个用户", onUser<UserAction::Kick>},
    {"ban", "N", "禁止第 N 个用户点歌", onUser<UserAction::Ban>},
    {"unban", "N", "解除第 N 个用户的禁止", onUser<UserAction::Unban>},
    {"interval", "SECONDS", "用户点歌时间限制(秒)",
     [](ConsoleContext& c, const QString& arg) {
         // The setter parses the text; on success the answer shows r.subject, not the raw
         // argument.
         const Result r = c.actions->setIntervalSeconds(arg);
         return r.ok() ? QStringLiteral("用户点歌时间限制：%1 秒\n").arg(r.subject) : failed(r);
     }},
    {"group", "NAME", "更改群名",
     [](ConsoleContext& c, const QString& arg) {
         const Result r = c.actions->renameGroup(arg);
         return r.ok() ? QStringLiteral("群名：%1\n").arg(r.subject) : failed(r);
     }},
    {"allowskip", "on|off", "允许切歌", setSwitch<&OperatorActions::setAllowSkip>},
    {"random", "on|off", "随机播放", setSwitch<&OperatorActions::setRandomPlay>},
    {"fair", "[on|off]", "公平排队：点歌人轮流排队（不带参数时显示当前状态）",
     showOrSetSwitch<&OperatorActions::setFairQueue, &ServerSettings::fairQueue>},
    {"voteskip", "[on|off]", "投票切歌：允许切歌时，客户端切歌算一票，在线人数过半（向上取整）即切歌",
     showOrSetSwitch<&OperatorActions::setVoteSkip, &ServerSettings::voteSkip>},
    {"dupes", "[on|off]", "不重复点歌：已在等待或正在播放的歌曲不能再点",
     showOrSetSwitch<&OperatorActions::setNoDuplicates, &ServerSettings::noDuplicates>},
    {"cap", "[N]", "每人最多 N 首歌等待（0 为不限）",
     showOrSetLimit<OperatorActions::QueueLimit::WaitingPerUser, &QueueRuleSettings::maxWaitingPerUser>},
    {"cooldown", "[M]", "重播冷却：播完不到 M 分钟的歌曲不能再点（0 为关闭）",
     showOrSetLimit<OperatorActions::QueueLimit::ReplayCooldownMinutes, &QueueRuleSettings::replayCooldownMinutes>},
    {"maxlength", "[M]", "时长限制：长于 M 分钟的歌曲不能点（0 为关闭）",
     showOrSetLimit<OperatorActions::QueueLimit::MaxSongMinutes, &QueueRuleSettings::maxSongMinutes>},
    {"voice", "on|off", "开启语音", setSwitch<&OperatorActions::setVoiceEnabled>},
    {"loudness", "on|off", "响度均衡：每首歌调到同一响度", setSwitch<&OperatorActions::setLoudness>},
    {"queue", "", "已点歌曲（带编号与预计播放时间）", queueTable},
    {"now", "", "正在播放的歌曲与进度", nowPlaying},
    {"skip", "", "切歌",
     [](ConsoleContext& c, const QString&) {
         // skip, pause, resume and clear always answer with success text; their actions return no
         // result to check.
         c.actions->skipSong();
         return QStringLiteral("已切歌\n");
     }},
    {"pause", "", "暂停播放",
     [](ConsoleContext& c, const QString&) {
         c.actions->pauseSong();
         return QStringLiteral("已暂停\n");
     }},
    {"resume", "", "继续播放",
     [](ConsoleContext& c, const QString&) {
         c.actions->resumeSong();
         return QStringLiteral("继续播放\n");
     }},
    {"seek", "PERMILLE", "跳到歌曲的千分之几（0-1000）",
     [](ConsoleContext& c, const QString& arg) {
         // Range checking of the per-mille value is left to seek; its subject is what the answer
         // prints.
         const Result r = c.actions->seek(arg);
         return r.ok() ? QStringLiteral("已跳到 %1‰\n").arg(r.subject) : failed(r);
     }},
    {"playnow", "N", "立即播放第 N 首已点歌曲", onSong<SongAction::PlayNow>},
    {"delete", "N", "删除第 N 首已点歌曲", onSong<SongAction::Delete>},
    {"clear", "", "清空已点歌曲",
     [](ConsoleContext& c, const QString&) {
         c.actions->clearQueue();
         return QStringLiteral("已清空已点歌曲\n");
     }},
    {"say", "TEXT", "语音播报一段话（需开启语音）",
     [](ConsoleContext& c, const QString& arg) {
         const Result r = c.actions->speak(arg);
         return r.ok() ? QStringLiteral("语音播报：%1\n").arg(r.subject) : failed(r);
     }},
    {"channels", "", "电台频道列表（带编号）", channelsTable},
    {"channel", "N", "选择第 N 项电台频道（标题项不可选）",
     [](ConsoleContext& c, const QString& arg) {
         const Result r = c.actions->selectRadioChannel(arg);
         return r.ok() ? QStringLiteral("电台频道：%1\n").arg(r.subject) : failed(r);
     }},
    {"voicecode", "N", voiceChoices(),
     [](ConsoleContext& c, const QString& arg) {
         const Result r = c.actions->selectVoice(arg);
         // The answer shows the argument converted by toInt, followed by the action's subject as
         // the code.
         return r.ok() ? QStringLiteral("语音：%1（代码 %2）\n").arg(arg.toInt()).arg(r.subject) : failed(r);
     }},
    {"quit", "", "保存设置并退出",
     [](ConsoleContext& c, const QString&) {
         // Returns empty text, so the standard-input reader prints nothing; a socket client still
         // gets the NUL ending.
         c.actions->exitServer();
         return QString();
     },
     "exit"},
};

} // namespace

const std::vector<ConsoleCommand>& consoleCommands()
{
    return kCommands;
}

const ConsoleCommand* findConsoleCommand(const QString& word)
{
    // Matches whole words only, by name or by the unlisted alias; the first matching row wins, so
    // a name repeated further down would never run.
    for (const ConsoleCommand& command : kCommands)
        if (word == QLatin1String(command.name) || (command.alias && word == QLatin1String(command.alias)))
            return &command;
    return nullptr;
}

QString consoleHelp()
{
    QString out = QStringLiteral("命令：\n");
    for (const ConsoleCommand& command : kCommands) {
        QString usage = QString::fromUtf8(command.name);
        // An empty synopsis adds nothing, so no trailing space follows the name.
        if (*command.synopsis)
            usage += QLatin1Char(' ') + QString::fromUtf8(command.synopsis);
        // Name and arguments are padded to kHelpColumn - 1 characters, then one space follows, so
        // every help text starts at the same column. For example, "kick N" (6 characters) gets 14
        // spaces of padding plus one more. A longer usage is not cut and pushes its text right.
        out += QStringLiteral("  ") + usage.leftJustified(kHelpColumn - 1) + QLatin1Char(' ') + command.help +
               QLatin1Char('\n');
    }
    return out;
}

} // namespace lirune::server
