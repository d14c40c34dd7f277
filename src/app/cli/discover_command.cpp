#include "app/cli/discover_command.h"

#include "app/cli/cli_commands.h"
#include "app/cli/cli_session.h"
#include "app/cli/unit_discovery.h"

namespace korvel::app::cli {

const CliOption kWaitOption{
    "--wait", "MS",
    "How long to wait, in milliseconds (at most 600000): for the units' answers with discover "
    "(default 2000), for the operation to end on every unit with the operation commands "
    "(default 60000)"};

int RunDiscoverCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    int waitMs = kDefaultDiscoveryWaitMs;
    if (arguments.has(kWaitOption.name) && !ParseWaitMs(arguments.last(kWaitOption.name), waitMs))
        return UsageError(io, "--wait needs a number of milliseconds from 0 to 600000");
    return DiscoverUnits(run, waitMs) > 0 ? kExitOk : kExitNothingFound;
}

} // namespace korvel::app::cli
