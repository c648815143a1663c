#pragma once
// `lirune-server --console [PATH]`: the operator's side of the console
// socket. Sends each line of standard input, prints each answer, and ends
// when the input ends and every answer has come, or when the server goes.
#include <optional>
#include <string>

namespace lirune::server {

// Where the packaged service listens unless told otherwise.
inline constexpr const char* kDefaultConsoleSocket = "/run/lirune/console.sock";

// Attaches when the arguments hold --console; returns the exit status then
// (0, or 1 when the socket cannot be reached), nullopt otherwise.
std::optional<int> attachConsoleIfAsked(int argc, char** argv);

int attachConsole(const std::string& socketPath);

} // namespace lirune::server
