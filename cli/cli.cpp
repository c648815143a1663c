/*
 * Parses the lirune-cli command line and runs one subcommand from the table that allCommands
 * builds out of the music and radio groups. runCli makes a single pass over the words. It collects
 * "--name value" or "--name=value" options, takes the first bare word as the command and takes
 * later words as its arguments. After the pass it applies --api to both service bases, checks the
 * other options against the command's valueOptions, and checks the argument count against minArgs
 * and maxArgs. Usage problems return ExitUsage; otherwise the command's own exit code is returned.
 */
#include <algorithm>
#include <charconv>

#include "cli_command.h"
#include "common/service_settings.h"

namespace lirune::cli {
namespace {

void printUsage(std::ostream& out)
{
    out << "Usage: lirune-cli [--api BASE] COMMAND [ARGS]\n\n"
           "Runs one operation of the music catalogue web API and prints what it returns,\n"
           "one tab-separated row per record (UTF-8).\n\n"
           "Commands:\n";
    for (const Command& c : allCommands()) {
        std::string head = std::string(c.name) + " " + std::string(c.arguments);
        // Pads each head so the summaries start in column 34. A head of 34 characters or more gets
        // a single space: "url ID" has 6 characters and gets 28 spaces.
        out << "  " << head << std::string(head.size() < 34 ? 34 - head.size() : 1, ' ') << c.summary << "\n";
    }
    out << "\nOptions:\n"
           "  --api BASE                        catalogue address (default "
        << defaultCatalogueBase()
        << ")\n"
           "  --help                            this text\n\n"
           "Exit status: 0 done, 1 the service gave no result, 2 wrong usage.\n";
}

int usageError(std::ostream& err, const std::string& message)
{
    err << "lirune-cli: " << message << "\nTry 'lirune-cli --help'.\n";
    return ExitUsage;
}

} // namespace

std::vector<Command> allCommands()
{
    // The music commands come first and the radio commands after them, and this is the order the
    // help text uses.
    std::vector<Command> commands = musicCommands();
    for (Command& c : radioCommands())
        commands.push_back(c);
    return commands;
}

bool readCount(const Invocation& inv, const std::string& option, int& value)
{
    // An option that is absent leaves `value` as it was and succeeds, so callers set the default
    // before the call.
    if (!inv.has(option))
        return true;
    const std::string& text = inv.option(option);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must parse. "12x", "", "+3" and numbers out of int range fail in from_chars
    // or the end check, and "-3" parses but fails the sign check.
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) {
        *inv.err << "lirune-cli: " << option << " needs a whole number of 0 or more, not '" << text << "'\n";
        return false;
    }
    return true;
}

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    Invocation inv;
    inv.out = &out;
    inv.err = &err;
    const std::vector<Command> commands = allCommands();
    const Command* command = nullptr;
    std::vector<std::pair<std::string, std::string>> options;

    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // After "--" every word is an argument. A word that comes there before any command is an
        // error, because the command name would be hidden.
        if (optionsEnded) {
            if (command)
                inv.args.push_back(a);
            else
                return usageError(err, "a command must come before '--'");
            continue;
        }
        if (a == "--") {
            optionsEnded = true; // what follows are arguments, even when they start with "--"
            continue;
        }
        // Help wins anywhere before "--", even after a command, and is printed to `out` with exit
        // 0.
        if (a == "--help" || a == "-h") {
            printUsage(out);
            return ExitOk;
        }
        // Every long option takes a value, because there are no flag options. "--offset 30" uses
        // the next word as the value even when that word starts with "--".
        if (a.starts_with("--") && a.size() > 2) {
            std::string name = a, value;
            if (std::size_t eq = a.find('='); eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return usageError(err, name + " needs a value");
            }
            options.emplace_back(name, value);
        } else if (!command) {
            auto it = std::find_if(commands.begin(), commands.end(), [&](const Command& c) { return c.name == a; });
            if (it == commands.end())
                return usageError(err, "unknown command '" + a + "'");
            command = &*it;
        } else {
            inv.args.push_back(a);
        }
    }
    // With no command (for example, no arguments at all), the usage text goes to `err` and the
    // exit code is ExitUsage.
    if (!command) {
        printUsage(err);
        return ExitUsage;
    }
    // Options are checked only after the command is known, so "--offset 5 search x" works. A
    // repeated option keeps its last value in inv.options.
    for (const auto& [name, value] : options) {
        if (name == "--api") {
            // One catalogue answers both the music and the radio paths.
            if (!inv.services.set(service_keys::kMusicApiBase, value) ||
                !inv.services.set(service_keys::kRadioApiBase, value))
                return usageError(err, "--api needs an http:// or https:// address, not '" + value + "'");
            continue;
        }
        const auto& allowed = command->valueOptions;
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            return usageError(err, "'" + std::string(command->name) + "' has no option " + name);
        inv.options[name] = value;
    }
    const int count = static_cast<int>(inv.args.size());
    // A maxArgs of -1 means there is no upper limit, so only minArgs applies.
    if (count < command->minArgs || (command->maxArgs >= 0 && count > command->maxArgs))
        return usageError(err,
                          "usage: lirune-cli " + std::string(command->name) + " " + std::string(command->arguments));
    return command->run(inv);
}

} // namespace lirune::cli
