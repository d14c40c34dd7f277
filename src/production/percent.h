#pragma once
// The one way a share is shown as a percentage, in the shift report, in
// `records yield` and in a run's summary: from the exact counts, to one
// decimal, half away from zero; except that a share short of the whole
// never shows as 100.0 and a share above nothing never as 0.0, so that one
// failure in 10,000 is still seen.

#include <cstdint>
#include <optional>
#include <string>

namespace korvel::production {

// Tenths of a percent of `part` in `whole` (0 .. 1000 for 0 <= part <=
// whole); nothing when whole is not above 0.
std::optional<std::int64_t> PercentTenths(std::int64_t part, std::int64_t whole);
// The same as a number for JSON (84.4); nothing when whole is not above 0.
std::optional<double> PercentValue(std::int64_t part, std::int64_t whole);
// "84.4 %"; "–" when whole is not above 0.
std::string Percent(std::int64_t part, std::int64_t whole);

} // namespace korvel::production
