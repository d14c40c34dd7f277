#pragma once
// This process and host as a run names them, and whether a process of this
// host still runs: what a starting run uses to close the runs that are over.

#include <cstdint>
#include <string>

namespace korvel::store {

std::string ThisHostName();
std::int64_t ThisProcessId();
// The login name of the user running this process; empty when not known.
std::string ThisLoginName();

// True while the process exists (a zombie not yet reaped counts as gone). A
// pid the system gave again to another process reads as alive: its run's
// numbers then stay reserved, which never reissues a number.
bool ProcessAlive(std::int64_t pid);

} // namespace korvel::store
