#pragma once
// Times of the record questions: ISO 8601 text from the command line, and a
// record's time shown as the station saw it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::operations {

// "2026-12-15", "2026-12-15T14:05", "2026-12-15T14:05:33", "…:33.120", a space
// for the T, then "Z", "+01:00", "+0100" or "+01", or nothing for this
// computer's local time. Milliseconds since 1970 UTC; nothing for any other text.
std::optional<std::int64_t> ParseIsoTime(std::string_view text);

// "2026-12-15T14:05:33+01:00": the UTC instant moved by the offset (UTC,
// "Z", when the offset is not known).
std::string RecordTimeText(std::int64_t utcMs, std::optional<int> utcOffsetMinutes);

} // namespace korvel::operations
