#pragma once
// Finding the units as the window does at start-up, shared by `discover` and
// the commands that then drive them.

#include <string>

namespace korvel::app::cli {

class CliSession;

inline constexpr long kMaxWaitMs = 600000;

// A --wait value: milliseconds from 0 to kMaxWaitMs.
bool ParseWaitMs(const std::string& text, int& waitMs);

// Opens the usable ports (the ones left out are told on stderr), sends the
// identify request and waits up to `waitMs` for the opened channels to
// answer. Returns the number of units accepted.
int DiscoverUnits(CliSession& run, int waitMs);

} // namespace korvel::app::cli
