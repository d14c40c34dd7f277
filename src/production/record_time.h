#pragma once
// A record's time shown as the station saw it.

#include <cstdint>
#include <optional>
#include <string>

namespace korvel::production {

// "2026-12-15T14:05:33+01:00": the UTC instant moved by the offset (UTC,
// "Z", when the offset is not known).
std::string RecordTimeText(std::int64_t utcMs, std::optional<int> utcOffsetMinutes);

} // namespace korvel::production
