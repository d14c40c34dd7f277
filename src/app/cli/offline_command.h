#pragma once
#include "app/cli/cli_command.h"

namespace korvel::app::cli {

extern const CliOption kPartsOption;
inline constexpr int kDefaultOfflineQuietMs = 10000;

// `offline`: "Start Off-line Progrm", then the units' reports as the window
// shows them, until the parts asked for have finished or the units fall
// quiet; the per-channel counts and the totals at the end.
int RunOfflineCommand(const CliArguments& arguments, CliSession& run);

} // namespace korvel::app::cli
