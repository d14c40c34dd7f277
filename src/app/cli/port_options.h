#pragma once
// The extra ports a command looks at: its --port options, then KORVEL_PORTS.

#include <string>
#include <vector>

#include "app/cli/cli_command.h"

namespace korvel::app::cli {

std::vector<std::string> PortPatternsFor(const CliArguments& arguments);

} // namespace korvel::app::cli
