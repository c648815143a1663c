// lirune-cli: the web operations of the programs, from a terminal.
#include <iostream>

#include "cli_command.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return lirune::cli::runCli(args, std::cout, std::cerr);
}
