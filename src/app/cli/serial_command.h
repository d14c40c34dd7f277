#pragma once
// serial show and serial list: the ledger's series and the numbers it issued.

#include "app/cli/cli_command.h"

namespace korvel::app::cli {

class CliSession;

extern const CliOption kSeriesOption;

int RunSerialShowCommand(const CliArguments& arguments, CliSession& run);
int RunSerialListCommand(const CliArguments& arguments, CliSession& run);

} // namespace korvel::app::cli
