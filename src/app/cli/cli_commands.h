#pragma once
// The command table of korvel-qmt-cli, its usage text and the dispatcher.

#include <span>
#include <string>
#include <string_view>

#include "app/cli/cli_command.h"

namespace korvel::app::cli {

// Options shared by several commands.
extern const CliOption kPortOption;

std::span<const CliCommand> Commands();

// The words the command line takes besides its commands ("help [COMMAND]",
// "--version"): listed with the commands in the usage and the manual page.
struct CliGeneralWord {
    std::string_view name;
    std::string_view synopsis;
    std::string_view help;
};
std::span<const CliGeneralWord> GeneralWords();

// "korvel-qmt-cli VERSION", what --version prints.
std::string VersionLine();

// The general usage: every command and option.
std::string UsageText();
// One command's help: its synopsis, what it does and its options.
std::string CommandUsageText(const CliCommand& command);

// Prints "korvel-qmt-cli: <message>" and the usage text on stderr; returns
// the exit status of a usage error. Within a command (io.command set), the
// message is "korvel-qmt-cli: <command>: <message>" and the usage is that
// command's.
int UsageError(CliIo& io, std::string_view message);

// Runs the command line (arguments after the program name); returns the
// exit status. Commands that talk to ports need a QCoreApplication.
int RunCli(std::span<const std::string> args, CliIo& io);

} // namespace korvel::app::cli
