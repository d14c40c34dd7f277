#pragma once
#include "app/cli/cli_command.h"

namespace korvel::app::cli {

// `ports`: the usable ports, one per line, sorted.
int RunPortsCommand(const CliArguments& arguments, CliSession& run);

} // namespace korvel::app::cli
