/*
 * Gathers port patterns, the command line's first and the environment's after them, keeping
 * duplicates; neither source replaces the other.
 */
#include "app/cli/port_options.h"

#include "app/cli/cli_commands.h"
#include "app/port_enumeration.h"

namespace korvel::app::cli {

std::vector<std::string> PortPatternsFor(const CliArguments& arguments) {
    std::vector<std::string> patterns = arguments.all(kPortOption.name);
    for (std::string& pattern : PortPatternsFromEnvironment())
        patterns.push_back(std::move(pattern));
    return patterns;
}

} // namespace korvel::app::cli
