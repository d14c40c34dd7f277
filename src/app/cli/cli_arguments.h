#pragma once
// Reading the command line against the command table. Pure: no output.

#include <span>
#include <string>

#include "app/cli/cli_command.h"

namespace korvel::app::cli {

struct ParsedCommandLine {
    const CliCommand* command = nullptr;
    CliArguments arguments;
    bool helpWanted = false;
    std::string error; // a usage error, empty when understood
};

// `args` are the arguments after the program name: a command name, then its
// options as "--name value" or "--name=value". "help", "-h" and "--help"
// ask for the usage text.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args,
                                   std::span<const CliCommand> commands);

} // namespace korvel::app::cli
