#pragma once
// records flush: sends the chip records waiting in the spools of one
// database to it, at once, instead of at the next run that writes records.

#include "app/cli/cli_command.h"

namespace korvel::app::cli {

class CliSession;

int RunRecordsFlushCommand(const CliArguments& arguments, CliSession& run);

} // namespace korvel::app::cli
