#pragma once
#include "app/cli/cli_command.h"

namespace korvel::app::cli {

// `upgrade`: the units' firmware file loaded and checked, the units found,
// then every unit found upgraded as "Do Firmware Upgrade" does.
int RunUpgradeCommand(const CliArguments& arguments, CliSession& run);

} // namespace korvel::app::cli
