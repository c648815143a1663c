#pragma once
// The console's commands, one row each: the word, its arguments, the line
// `help` prints and what it runs. The help text and the README's list are
// both made from this table, so neither can miss a command.
#include <QString>
#include <functional>
#include <vector>

namespace lirune::server {

class OperatorActions;
class ServerCore;

// What a command works on.
struct ConsoleContext {
    ServerCore* core;
    OperatorActions* actions;
    // How phones join; empty while the web page is off.
    const std::function<QString()>& qrText;
    // The name of the command running, for its answers.
    QLatin1String command;
};

struct ConsoleCommand {
    const char* name;
    const char* synopsis; // the arguments as help shows them; empty for none
    QString help;         // one line, Chinese
    // Returns what to print; may be empty.
    QString (*run)(ConsoleContext& context, const QString& arg);
    const char* alias = nullptr; // a second word for the same command, not listed
};

const std::vector<ConsoleCommand>& consoleCommands();

// The row whose name or alias is `word` (already lower case); null when none.
const ConsoleCommand* findConsoleCommand(const QString& word);

// What `help` prints: one line per row, in table order.
QString consoleHelp();

} // namespace lirune::server
