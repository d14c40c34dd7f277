#pragma once
// Why a port is not used, told on standard error: one line per port that was
// skipped, and one per usable port beyond the eight channels of discovery.

#include <ostream>
#include <span>
#include <string>

#include "app/port_enumeration.h"

namespace korvel::app::cli {

enum class PortUse {
    Discovery, // the ports past the eighth are left out
    Listing,   // all are listed; those discovery would leave out are named
};

// `usable` is the sorted port list, as discovery takes its first eight.
void ReportPortProblems(std::ostream& err, std::span<const SkippedPort> skipped,
                        std::span<const std::string> usable, PortUse use);

} // namespace korvel::app::cli
