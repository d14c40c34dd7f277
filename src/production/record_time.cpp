/*
 * Shifts the instant by the offset first, then splits it with plain UTC calendar arithmetic, so no
 * time zone database is needed.
 */
#include "production/record_time.h"

#include <chrono>
#include <cstdio>

namespace korvel::production {

std::string RecordTimeText(std::int64_t utcMs, std::optional<int> utcOffsetMinutes) {
    using namespace std::chrono;
    const int offset = utcOffsetMinutes.value_or(0);
    const std::int64_t localMs = utcMs + offset * 60'000LL;
    // Rounds down, not toward zero, so the time of day is never negative before 1970: -1 ms gives
    // 1969-12-31T23:59:59.
    const sys_days day = floor<days>(sys_time<milliseconds>{milliseconds{localMs}});
    const year_month_day ymd{day};
    const std::int64_t inDay =
        localMs - duration_cast<milliseconds>(day.time_since_epoch()).count();
    const long long seconds = inDay / 1000;
    char text[48];
    const int written = std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), seconds / 3600,
        (seconds / 60) % 60, seconds % 60);
    std::string out(text, static_cast<std::size_t>(written));
    // A known offset of 0 does not end here: it gets "+00:00".
    if (!utcOffsetMinutes) return out + "Z";
    // The sign is printed separately, so both fields need the magnitude: -210 becomes 210, then
    // "-03:30".
    const int a = offset < 0 ? -offset : offset;
    std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', a / 60, a % 60);
    return out + text;
}

} // namespace korvel::production
