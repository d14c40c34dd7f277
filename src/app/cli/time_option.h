#pragma once
// Dates and times given on the command line (--since, --until): ISO 8601,
// read into milliseconds since 1970-01-01 UTC.
//
//   2026-12-16                    local midnight
//   2026-12-16T06:00              local time ("T" or one space between)
//   2026-12-16T06:00:30.250Z      UTC
//   2026-12-16 06:00+08:00        with its offset (also +0800, +08, -05:30)

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/cli/cli_command.h"

namespace korvel::app::cli {

extern const CliOption kSinceOption;
extern const CliOption kUntilOption;

// The offset east of UTC, in minutes, of the station's local time at the
// given local civil time (written as if it were UTC milliseconds).
using LocalOffsetAt = std::function<int(std::int64_t localAsUtcMs)>;

// The system's time zone (with its summer time) at that local time.
int SystemLocalOffsetMinutes(std::int64_t localAsUtcMs);
// The system's offset at a point in time (UTC milliseconds).
int SystemOffsetMinutesAtUtc(std::int64_t utcMs);

struct ParsedTime {
    std::optional<std::int64_t> utcMs;
    std::string error; // set when utcMs is not
};

// Reads `text` as above; a time without an offset is local by `localOffset`.
// Refuses anything else with a line naming the accepted forms, and dates
// that do not exist (2026-02-30, 24:00).
ParsedTime ParseDateTimeOption(std::string_view text,
                               const LocalOffsetAt& localOffset = SystemLocalOffsetMinutes);

// The option's value read, or a usage error (exit 2) printed: the run ends.
// No value when the option was not given.
struct TimeOptionResult {
    std::optional<std::int64_t> utcMs;
    std::optional<int> exitCode;
};
TimeOptionResult ReadTimeOption(const CliArguments& arguments, const CliOption& option, CliIo& io);

} // namespace korvel::app::cli
