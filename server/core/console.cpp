/*
 * Runs the operator's text console. A reader thread takes lines from standard input and queues
 * each one onto this object's thread. There, handleLine splits the line into a lowercase command
 * and a trimmed argument, checks the argument, calls the matching ServerCore action and prints the
 * reply to standard output. Users are addressed by the 1-based numbers that usersTable prints, and
 * rowArgument turns those back into rows. SIGINT and SIGTERM reach the event loop through a pipe,
 * so the signal handler does nothing but a one-byte write.
 */
#include "console.h"

#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include "server_core.h"

namespace lirune {

namespace {

// Both ends of the signal pipe, -1 until catchExitSignals creates it; they live at file scope
// because a signal handler can reach no object.
int g_signalPipe[2] = {-1, -1};

// Runs in signal context, so it only writes one byte; the byte's value is never looked at, its
// arrival just wakes the notifier.
void onExitSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Accepts the English words or their one-character Chinese forms; anything else, the empty
// argument included, returns false and leaves *on untouched.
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
        "  users                在线用户（带编号）\n"
        "  kick N               踢出第 N 个用户\n"
        "  ban N                禁止第 N 个用户点歌\n"
        "  unban N              解除第 N 个用户的禁止\n"
        "  interval SECONDS     用户点歌时间限制(秒)\n"
        "  group NAME           更改群名\n"
        "  allowskip on|off     允许切歌\n"
        "  random on|off        随机播放\n"
        "  voice on|off         开启语音\n"
        "  quit                 保存设置并退出\n");
}

QString OperatorConsole::usersTable() const
{
    const auto& rows = m_core->users()->rows();
    if (rows.isEmpty())
        return QStringLiteral("（无在线用户）\n");
    QString out;
    // Numbers start at 1, the numbering kick, ban and unban expect; each two-argument arg call
    // fills two neighbouring placeholders at once.
    for (int i = 0; i < rows.size(); ++i) {
        const OnlineUser& u = rows[i];
        out += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                   .arg(i + 1)
                   .arg(u.nickname, u.address)
                   .arg(u.handle)
                   .arg(u.joinedAt, u.requestState);
    }
    return out;
}

int OperatorConsole::rowArgument(const QString& arg, QString* error) const
{
    bool ok = false;
    const int n = arg.toInt(&ok);
    // Checked against the current user count: with three users online "3" gives row 2, while "0",
    // "4" or "x" fill *error and return -1.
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
    // The command matches case-insensitively and the argument is everything after the first space,
    // trimmed: "  KICK   3 " gives "kick" and "3".
    const QString command = (space < 0 ? line : line.left(space)).toLower();
    const QString arg = space < 0 ? QString() : line.mid(space + 1).trimmed();
    QString error;

    if (command == QLatin1String("help"))
        return help();
    if (command == QLatin1String("users"))
        return usersTable();
    if (command == QLatin1String("kick") || command == QLatin1String("ban") || command == QLatin1String("unban")) {
        const int row = rowArgument(arg, &error);
        if (row < 0)
            return error;
        // The nickname is read before acting, since a kick can take the row away.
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
        // Written back through the int, so "007" is stored as "7".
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
    if (command == QLatin1String("quit") || command == QLatin1String("exit")) {
        m_core->ExitServer();
        // An empty reply means nothing is printed.
        return {};
    }
    return QStringLiteral("未知命令：%1（输入 help 查看命令）\n").arg(command);
}

void OperatorConsole::startReadingStdin()
{
    // The thread blocks in getline and ends at end of input; each line is copied into a QString
    // and run by a queued call, so handleLine and the core are only touched on this object's
    // thread.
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
    // The pipe is made once; if pipe() fails no handler is installed and the default signal
    // behaviour stays.
    if (g_signalPipe[0] < 0 && ::pipe(g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        // Drains up to 16 bytes so the notifier stops firing; signals arriving close together can
        // yield a single exitSignal.
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], buf, sizeof buf);
        emit exitSignal();
    });
    struct sigaction sa = {};
    sa.sa_handler = onExitSignal;
    // With an empty mask and zero flags, no other signal is blocked while the handler runs.
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

} // namespace lirune
