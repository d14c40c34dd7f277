#include "app/cli/ports_command.h"

#include "app/cli/cli_session.h"
#include "app/cli/port_report.h"

namespace korvel::app::cli {

int RunPortsCommand(const CliArguments&, CliSession& run) {
    CliIo& io = run.io();
    // Listed as the window lists them at start-up: sorted, with its empty text.
    operations::Engine& engine = run.engine();
    engine.PrepareStartupDiscovery();
    const auto& list = engine.link().portList;
    ReportPortProblems(io.err, run.portSource().skipped(), list, PortUse::Listing);
    if (list.empty()) {
        io.err << engine.link().portListText << "\n";
        io.err.flush();
        return kExitNothingFound;
    }
    for (const std::string& port : list)
        io.out << port << "\n";
    io.out.flush();
    return kExitOk;
}

} // namespace korvel::app::cli
