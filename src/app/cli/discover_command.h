#pragma once
#include "app/cli/cli_command.h"

namespace korvel::app::cli {

extern const CliOption kWaitOption;
inline constexpr int kDefaultDiscoveryWaitMs = 2000;

// `discover`: the start-up discovery of the window, its panel lines on
// stdout; waits for the answers of the opened channels.
int RunDiscoverCommand(const CliArguments& arguments, CliSession& run);

} // namespace korvel::app::cli
