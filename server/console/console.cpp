/*
 * Runs the operator's text commands against the server core. handleLine splits a line into a
 * lower-cased word and the rest, finds the word's row in the command table and runs it with a
 * ConsoleContext. startReadingStdin feeds handleLine from a reader thread by queuing each line
 * onto this object's thread, so commands run on the event loop. catchExitSignals turns SIGINT and
 * SIGTERM into exitSignal followed by the same exit action as quit.
 */
#include "server/console/console.h"

#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include "common/unix_signal.h"
#include "server/console/console_commands.h"
#include "server/core/server_core.h"

namespace lirune::server {

OperatorConsole::OperatorConsole(ServerCore* core, QObject* parent) : QObject(parent), m_core(core), m_actions(*core->actions())
{
}

OperatorConsole::~OperatorConsole()
{
    // The reader blocks in getline; it holds no state of ours beyond `this`
    // posts, which die with the event loop, so it is left to the process end.
    if (m_reader.joinable())
        m_reader.detach();
}

QString OperatorConsole::handleLine(const QString& input)
{
    const QString line = input.trimmed();
    if (line.isEmpty())
        return {};
    // Only the first space splits: "group My Room" gives the word "group" and the argument "My
    // Room"; a line with no space is all word with an empty argument.
    const int space = line.indexOf(QLatin1Char(' '));
    const QString word = (space < 0 ? line : line.left(space)).toLower();
    const QString arg = space < 0 ? QString() : line.mid(space + 1).trimmed();
    const ConsoleCommand* command = findConsoleCommand(word);
    if (!command)
        return QStringLiteral("未知命令：%1（输入 help 查看命令）\n").arg(word);
    ConsoleContext context{m_core, &m_actions, qrText, QLatin1String(command->name)};
    return command->run(context, arg);
}

void OperatorConsole::startReadingStdin()
{
    m_reader = std::thread([this] {
        std::string line;
        while (std::getline(std::cin, line)) {
            // Queued so handleLine and the command run on this object's thread; the line goes into
            // the lambda as a new QString because the thread reuses its buffer.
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
    auto* exitSignals = new UnixSignal({SIGINT, SIGTERM}, this);
    connect(exitSignals, &UnixSignal::raised, this, [this] {
        emit exitSignal();
        m_actions.exitServer();
    });
}

} // namespace lirune::server
