#pragma once
// Finding the units as the window does at start-up, shared by `discover` and
// the commands that then drive them.

#include <string>
#include <vector>

#include "operations/engine/engine_events.h"

namespace korvel::app::cli {

class CliSession;

inline constexpr long kMaxWaitMs = 600000;

// A --wait value: milliseconds from 0 to kMaxWaitMs.
bool ParseWaitMs(const std::string& text, int& waitMs);

// What discovery found on one channel's port.
struct PortSeat {
    enum class Kind {
        Unit,     // a unit answered (accepted, or found with an older firmware)
        Silent,   // opened, but no identity came
        Foreign,  // something answered that is not one of our units
        Unusable, // named or matched, but not opened (in use, missing, ...)
        Gone,     // the port hung up
    };
    std::string port;
    Kind kind = Kind::Silent;
    std::string detail; // Foreign: the identity text; Unusable: the reason
};

// The summary text of a seat without a unit, after "NO UNIT — ".
std::string NoUnitText(const PortSeat& seat);

// Opens the named or matched ports (at most eight; the others, and why a
// port is not used, are told on stderr), sends the identify request and
// waits up to `waitMs` for the opened channels to answer. Fills the
// session's seats, one per channel, and returns the number of units
// accepted.
int DiscoverUnits(CliSession& run, int waitMs);

// --expect-units: the found and missing ports on stderr when fewer than
// `expected` units answered; true when enough did.
bool EnoughUnits(CliSession& run, int expected);

} // namespace korvel::app::cli
