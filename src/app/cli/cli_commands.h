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
std::string UsageText();

// Prints "korvel-qmt-cli: <message>" and the usage text on stderr; returns
// the exit status of a usage error.
int UsageError(CliIo& io, std::string_view message);

// Runs the command line (arguments after the program name); returns the
// exit status. Commands that talk to ports need a QCoreApplication.
int RunCli(std::span<const std::string> args, CliIo& io);

} // namespace korvel::app::cli
