#pragma once
#include "app/cli/cli_command.h"

namespace korvel::app::cli {

// `chips`: the catalogue, one model per line.
int RunChipsCommand(const CliArguments& arguments, CliSession& run);

} // namespace korvel::app::cli
