#pragma once
// report: the shift report of a period as one HTML file, from the chip
// records of the production store.

#include "app/cli/cli_command.h"

namespace korvel::app::cli {

class CliSession;

extern const CliOption kHtmlOption;

int RunReportCommand(const CliArguments& arguments, CliSession& run);

} // namespace korvel::app::cli
