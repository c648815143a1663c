#pragma once
// The command table of lirune-cli. Each group of subcommands lives in its own
// source file and hands its rows to allCommands() in cli.cpp; adding a group
// is one function and one line there.
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "service_settings.h"

namespace lirune::cli {

// Exit codes.
inline constexpr int ExitOk = 0;
inline constexpr int ExitNoResult = 1; // the service answered nothing usable
inline constexpr int ExitUsage = 2;

struct Invocation {
    std::vector<std::string> args;                // positional arguments after the subcommand
    std::map<std::string, std::string> options;   // "--offset" -> "30"
    ServiceSettings services;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;

    bool has(const std::string& option) const { return options.count(option) != 0; }
    const std::string& option(const std::string& name) const { return options.at(name); }
};

struct Command {
    std::string_view name;
    std::string_view arguments;                 // for the usage text, e.g. "KEYWORDS [--offset N]"
    std::string_view summary;
    int minArgs = 0;
    int maxArgs = 0;                            // -1: any number
    std::vector<std::string_view> valueOptions; // options that take a value, e.g. "--offset"
    int (*run)(const Invocation&) = nullptr;
};

// The catalogue subcommands: search, url, cover, playlists, playlist,
// default-keyword.
std::vector<Command> musicCommands();

// The radio and lyric subcommands: radio, radio-song, lyric.
std::vector<Command> radioCommands();

// Every subcommand, in the order the help lists them.
std::vector<Command> allCommands();

// Parses `args` (without the program name) and runs the subcommand.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Reads a non-negative decimal option value; false with a message on `err`
// when it is not one.
bool readCount(const Invocation& inv, const std::string& option, int& value);

} // namespace lirune::cli
