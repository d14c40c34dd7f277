#include "app/cli/ports_command.h"

#include <memory>

#include "app/cli/port_options.h"
#include "app/port_enumeration.h"
#include "link/channel_state.h"
#include "link/discovery.h"

namespace korvel::app::cli {

int RunPortsCommand(const CliArguments& arguments, CliIo& io) {
    LinuxPortSource source(PortPatternsFor(arguments));
    // The list is sorted and its empty text chosen by the core, as in the window.
    auto link = std::make_unique<link::LinkState>();
    link::EnumeratePorts(*link, source);
    if (link->portList.empty()) {
        io.err << link->portListText << "\n";
        io.err.flush();
        return kExitNothingFound;
    }
    for (const std::string& port : link->portList)
        io.out << port << "\n";
    io.out.flush();
    return kExitOk;
}

} // namespace korvel::app::cli
