/*
 * Finds the units on the ports, waits for any firmware upgrade that finding them sets off, and
 * turns the outcome into an exit status. Options are checked first, then the firmware is loaded,
 * then discovery runs, so a usage error ends the command before either.
 */
#include "app/cli/discover_command.h"

#include "app/cli/cli_commands.h"
#include "app/cli/cli_session.h"
#include "app/cli/firmware_option.h"
#include "app/cli/operation_command.h"
#include "app/cli/operation_wait.h"
#include "app/cli/run_summary.h"
#include "app/cli/unit_discovery.h"

namespace korvel::app::cli {

const CliOption kWaitOption{
    "--wait", "MS",
    "How long to wait, in milliseconds (at most 600000): for the units' answers with discover "
    "(default 2000), for the operation to end on every unit with the operation commands "
    "(default 60000), for the next report with offline (default 10000)"};

int RunDiscoverCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    int waitMs = kDefaultDiscoveryWaitMs;
    if (arguments.has(kWaitOption.name) && !ParseWaitMs(arguments.last(kWaitOption.name), waitMs))
        return UsageError(io, "--wait needs a number of milliseconds from 0 to 600000");
    int expected = 0;
    if (const auto usage = CheckRunOptions(arguments, io, expected)) return *usage;
    LoadFirmwareForDiscovery(run);
    // A unit found with an older firmware is upgraded at once; the command
    // ends with its upgrade.
    OperationWait upgrades(run.engine());
    // Must come before DiscoverUnits, since upgrades start while it runs.
    upgrades.followNewOperations();
    const int found = DiscoverUnits(run, waitMs);
    // --wait covers discovery only; upgrades get the default operation time. A signal before or
    // during this wait skips the cut-off.
    if (upgrades.anyStarted() && run.signalStatus() == 0) {
        upgrades.run(kDefaultOperationWaitMs);
        if (run.signalStatus() == 0) upgrades.cutOff(kDefaultOperationWaitMs);
    }
    const int status = SummariseRun(run, &upgrades, "FOUND");
    // Once an upgrade started, its result decides the status, not the number of units found.
    if (upgrades.anyStarted()) return status;
    bool anyUnit = found > 0;
    for (const PortSeat& seat : run.seats())
        anyUnit = anyUnit || seat.kind == PortSeat::Kind::Unit;
    return anyUnit ? kExitOk : kExitNothingFound;
}

} // namespace korvel::app::cli
