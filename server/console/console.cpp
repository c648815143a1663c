#include "server/console/console.h"

#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include "server/core/audio/audio_player.h"
#include "server/core/playback/lyrics.h"
#include "server/core/playback/scheduler.h"
#include "server/core/radio/radio.h"
#include "server/core/server_core.h"

namespace lirune::server {

namespace {

int g_signalPipe[2] = {-1, -1};

void onExitSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

bool parseOnOff(const QString& s, bool* on)
{
    if (s == QLatin1String("on") || s == QLatin1String("开")) {
        *on = true;
        return true;
    }
    if (s == QLatin1String("off") || s == QLatin1String("关")) {
        *on = false;
        return true;
    }
    return false;
}

} // namespace

OperatorConsole::OperatorConsole(ServerCore* core, QObject* parent) : QObject(parent), m_core(core) {}

OperatorConsole::~OperatorConsole()
{
    // The reader blocks in getline; it holds no state of ours beyond `this`
    // posts, which die with the event loop, so it is left to the process end.
    if (m_reader.joinable())
        m_reader.detach();
}

QString OperatorConsole::help() const
{
    return QStringLiteral(
        "命令：\n"
        "  help                 显示本帮助\n"
        "  users                在线用户（带编号）与各自等待中的点歌\n"
        "  qr                   手机加入的地址和二维码\n"
        "  kick N               踢出第 N 个用户\n"
        "  ban N                禁止第 N 个用户点歌\n"
        "  unban N              解除第 N 个用户的禁止\n"
        "  interval SECONDS     用户点歌时间限制(秒)\n"
        "  group NAME           更改群名\n"
        "  allowskip on|off     允许切歌\n"
        "  random on|off        随机播放\n"
        "  fair [on|off]        公平排队：点歌人轮流排队（不带参数时显示当前状态）\n"
        "  voteskip [on|off]    投票切歌：允许切歌时，客户端切歌算一票，在线人数过半（向上取整）即切歌\n"
        "  voice on|off         开启语音\n"
        "  queue                已点歌曲（带编号）\n"
        "  now                  正在播放的歌曲与进度\n"
        "  skip                 切歌\n"
        "  pause / resume       暂停播放 / 继续播放\n"
        "  seek PERMILLE        跳到歌曲的千分之几（0-1000）\n"
        "  playnow N            立即播放第 N 首已点歌曲\n"
        "  delete N             删除第 N 首已点歌曲\n"
        "  clear                清空已点歌曲\n"
        "  say TEXT             语音播报一段话（需开启语音）\n"
        "  channels             电台频道列表（带编号）\n"
        "  channel N            选择第 N 项电台频道（标题项不可选）\n"
        "  voicecode N          选择第 N 项语音（0 普通女声，1 普通男声，2 情感合成-度逍遥，3 情感合成-度丫丫）\n"
        "  quit                 保存设置并退出\n");
}

QString OperatorConsole::usersTable() const
{
    const auto& rows = m_core->users()->rows();
    if (rows.isEmpty())
        return QStringLiteral("（无在线用户）\n");
    QString out;
    for (int i = 0; i < rows.size(); ++i) {
        const OnlineUser& u = rows[i];
        const QStringList waiting = m_core->waitingRequests(u);
        out += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t等待 %7 首%8\n")
                   .arg(i + 1)
                   .arg(u.nickname, u.address)
                   .arg(u.handle)
                   .arg(u.joinedAt, u.requestState)
                   .arg(waiting.size())
                   .arg(waiting.isEmpty() ? QString() : QStringLiteral("：") + waiting.join(QStringLiteral("、")));
    }
    return out;
}

int OperatorConsole::rowArgument(const QString& arg, QString* error) const
{
    bool ok = false;
    const int n = arg.toInt(&ok);
    if (!ok || n < 1 || n > m_core->users()->size()) {
        *error = QStringLiteral("没有编号为 %1 的用户（用 users 查看编号）\n").arg(arg);
        return -1;
    }
    return n - 1;
}

QString OperatorConsole::handleLine(const QString& input)
{
    const QString line = input.trimmed();
    if (line.isEmpty())
        return {};
    const int space = line.indexOf(QLatin1Char(' '));
    const QString command = (space < 0 ? line : line.left(space)).toLower();
    const QString arg = space < 0 ? QString() : line.mid(space + 1).trimmed();
    QString error;

    if (command == QLatin1String("help"))
        return help();
    if (command == QLatin1String("users"))
        return usersTable();
    if (command == QLatin1String("qr"))
        return qrText ? qrText() : QStringLiteral("手机网页未开启\n");
    if (command == QLatin1String("kick") || command == QLatin1String("ban") || command == QLatin1String("unban")) {
        const int row = rowArgument(arg, &error);
        if (row < 0)
            return error;
        const QString name = m_core->users()->at(row).nickname;
        if (command == QLatin1String("kick"))
            m_core->kickUser(row);
        else if (command == QLatin1String("ban"))
            m_core->banUser(row);
        else
            m_core->unbanUser(row);
        return QStringLiteral("%1：%2\n").arg(command, name);
    }
    if (command == QLatin1String("interval")) {
        bool ok = false;
        const int seconds = arg.toInt(&ok);
        if (!ok || seconds < 0)
            return QStringLiteral("interval 需要一个不小于 0 的整数（秒）\n");
        m_core->setIntervalText(QString::number(seconds));
        return QStringLiteral("用户点歌时间限制：%1 秒\n").arg(seconds);
    }
    if (command == QLatin1String("group")) {
        if (arg.isEmpty())
            return QStringLiteral("group 需要一个群名\n");
        m_core->setGroupName(arg);
        return QStringLiteral("群名：%1\n").arg(arg);
    }
    if (command == QLatin1String("allowskip") || command == QLatin1String("random") ||
        command == QLatin1String("voice")) {
        bool on = false;
        if (!parseOnOff(arg, &on))
            return QStringLiteral("%1 需要 on 或 off\n").arg(command);
        if (command == QLatin1String("allowskip"))
            m_core->setAllowSkip(on);
        else if (command == QLatin1String("random"))
            m_core->setRandomPlay(on);
        else
            m_core->setVoiceEnabled(on);
        return QStringLiteral("%1：%2\n").arg(command, on ? QStringLiteral("on") : QStringLiteral("off"));
    }
    if (command == QLatin1String("fair") || command == QLatin1String("voteskip")) {
        const bool fair = command == QLatin1String("fair");
        bool on = false;
        if (!arg.isEmpty() && !parseOnOff(arg, &on))
            return QStringLiteral("%1 需要 on 或 off\n").arg(command);
        if (arg.isEmpty())
            on = fair ? m_core->fairQueue() : m_core->voteSkip();
        else if (fair)
            m_core->setFairQueue(on);
        else
            m_core->setVoteSkip(on);
        return QStringLiteral("%1：%2\n").arg(command, on ? QStringLiteral("on") : QStringLiteral("off"));
    }
    if (const QString answer = playbackCommand(command, arg); !answer.isNull())
        return answer;
    if (command == QLatin1String("quit") || command == QLatin1String("exit")) {
        m_core->ExitServer();
        return {};
    }
    return QStringLiteral("未知命令：%1（输入 help 查看命令）\n").arg(command);
}

QString OperatorConsole::queueTable() const
{
    const auto& rows = m_core->queue()->rows();
    if (rows.isEmpty())
        return QStringLiteral("（没有已点歌曲）\n");
    QString out;
    for (int i = 0; i < rows.size(); ++i)
        out += QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                   .arg(i + 1)
                   .arg(rows[i].songName(), rows[i].artists(), rows[i].requester(), rows[i].columns[3]);
    return out;
}

QString OperatorConsole::nowPlaying() const
{
    const NowPlaying& now = m_core->nowPlaying();
    Scheduler* s = m_core->scheduler();
    AudioPlayer* p = m_core->player();
    const ChannelHandle h = s->currentChannel();
    static const char* states[] = {"停止", "播放中", "缓冲中", "已暂停"};
    const int state = static_cast<int>(p->ChannelState(h));
    return QStringLiteral("%1\t%2\t%3\t%4 / %5\t%6\n")
        .arg(now.title, now.requester.isEmpty() ? QStringLiteral("-") : now.requester,
             QString::fromUtf8(states[state & 3]))
        .arg(clockText(static_cast<int64_t>(p->BytesToSeconds(h, p->ChannelPosition(h)))),
             clockText(static_cast<int64_t>(p->BytesToSeconds(h, p->ChannelLength(h)))), now.lyricLine);
}

int OperatorConsole::queueRowArgument(const QString& arg, QString* error) const
{
    bool ok = false;
    const int n = arg.toInt(&ok);
    if (!ok || n < 1 || n > m_core->queue()->size()) {
        *error = QStringLiteral("没有编号为 %1 的已点歌曲（用 queue 查看编号）\n").arg(arg);
        return -1;
    }
    return n - 1;
}

QString OperatorConsole::playbackCommand(const QString& command, const QString& arg)
{
    Scheduler* s = m_core->scheduler();
    QString error;
    if (command == QLatin1String("queue"))
        return queueTable();
    if (command == QLatin1String("now"))
        return nowPlaying();
    if (command == QLatin1String("skip")) {
        s->SkipSong();
        return QStringLiteral("已切歌\n");
    }
    if (command == QLatin1String("pause")) {
        s->PauseSong();
        return QStringLiteral("已暂停\n");
    }
    if (command == QLatin1String("resume")) {
        s->ResumeSong();
        return QStringLiteral("继续播放\n");
    }
    if (command == QLatin1String("seek")) {
        bool ok = false;
        const int permille = arg.toInt(&ok);
        if (!ok || permille < 0 || permille > 1000)
            return QStringLiteral("seek 需要 0 到 1000 之间的整数\n");
        s->SeekSong(permille);
        return QStringLiteral("已跳到 %1‰\n").arg(permille);
    }
    if (command == QLatin1String("playnow") || command == QLatin1String("delete")) {
        const int row = queueRowArgument(arg, &error);
        if (row < 0)
            return error;
        const QString name = m_core->queue()->at(row).songName();
        if (command == QLatin1String("playnow"))
            s->PlayNow(row);
        else
            s->DeleteSelected(row);
        return QStringLiteral("%1：%2\n").arg(command, name);
    }
    if (command == QLatin1String("say")) {
        if (arg.isEmpty())
            return QStringLiteral("say 需要一段文字\n");
        if (!m_core->speakOperatorText(arg))
            return QStringLiteral("语音未开启（voice on 开启）\n");
        return QStringLiteral("语音播报：%1\n").arg(arg);
    }
    if (command == QLatin1String("channels")) {
        QString out;
        const auto& items = RadioChannels();
        for (size_t i = 0; i < items.size(); ++i)
            out += QStringLiteral("%1\t%2%3\n")
                       .arg(i)
                       .arg(QString::fromUtf8(items[i].text), static_cast<int>(i) == m_core->radio()->selectedPosition()
                                                                  ? QStringLiteral("\t*")
                                                                  : QString());
        return out;
    }
    if (command == QLatin1String("channel")) {
        bool ok = false;
        const int position = arg.toInt(&ok);
        const auto& items = RadioChannels();
        if (!ok || position < 0 || position >= static_cast<int>(items.size()))
            return QStringLiteral("channel 需要 0 到 %1 之间的编号（用 channels 查看）\n").arg(items.size() - 1);
        if (!*items[static_cast<size_t>(position)].id)
            return QStringLiteral("%1 是分组标题，不能选择\n")
                .arg(QString::fromUtf8(items[static_cast<size_t>(position)].text));
        m_core->selectRadioChannel(position);
        return QStringLiteral("电台频道：%1\n").arg(QString::fromUtf8(items[static_cast<size_t>(position)].text));
    }
    if (command == QLatin1String("voicecode")) {
        bool ok = false;
        const int index = arg.toInt(&ok);
        if (!ok || index < 0 || index > 3)
            return QStringLiteral("voicecode 需要 0 到 3 之间的编号\n");
        m_core->setVoiceIndex(index);
        return QStringLiteral("语音：%1（代码 %2）\n").arg(index).arg(m_core->VoiceCode());
    }
    if (command == QLatin1String("clear")) {
        s->ClearQueue();
        return QStringLiteral("已清空已点歌曲\n");
    }
    return {};
}

void OperatorConsole::startReadingStdin()
{
    m_reader = std::thread([this] {
        std::string line;
        while (std::getline(std::cin, line)) {
            QMetaObject::invokeMethod(
                this,
                [this, text = QString::fromStdString(line)] {
                    const QString out = handleLine(text);
                    if (!out.isEmpty()) {
                        std::fputs(out.toStdString().c_str(), stdout);
                        std::fflush(stdout);
                    }
                },
                Qt::QueuedConnection);
        }
    });
}

void OperatorConsole::catchExitSignals()
{
    if (g_signalPipe[0] < 0 && ::pipe(g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], buf, sizeof buf);
        emit exitSignal();
    });
    struct sigaction sa = {};
    sa.sa_handler = onExitSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

} // namespace lirune::server
