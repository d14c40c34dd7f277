#pragma once
// Reading the command line against the command table. Pure: no output.

#include <span>
#include <string>

#include "app/cli/cli_command.h"

namespace korvel::app::cli {

struct ParsedCommandLine {
    // The command to run, or whose help is wanted, or in whose options the
    // usage error lies; null for the general usage.
    const CliCommand* command = nullptr;
    CliArguments arguments;
    bool helpWanted = false;
    bool versionWanted = false; // "--version", alone
    // A group of commands named without its part ("project"): their usage
    // is wanted (with helpWanted) or their usage goes with the error.
    std::string group;
    std::string error; // a usage error, empty when understood
};

// `args` are the arguments after the program name: a command name, then its
// options as "--name value" or "--name=value". "help COMMAND", or "-h" or
// "--help" anywhere after a command name, asks for that command's help;
// "help" alone, or "-h" / "--help" with no command named, for the general
// usage. "help help" is the general usage too; "help project" the usage of
// every "project ..." command, and "project" alone a usage error with it.
// An option that is not repeatable, given twice, is a usage error naming it.
// "--version" stands alone, in the place of a command.
ParsedCommandLine ParseCommandLine(std::span<const std::string> args,
                                   std::span<const CliCommand> commands);

} // namespace korvel::app::cli
