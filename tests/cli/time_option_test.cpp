// --since and --until: ISO 8601 dates and times read into UTC milliseconds.

#include "app/cli/time_option.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using korvel::app::cli::ParseDateTimeOption;

namespace {

constexpr std::int64_t kMinute = 60 * 1000;
constexpr std::int64_t kHour = 60 * kMinute;
// 2026-12-16 00:00 UTC.
constexpr std::int64_t kDay = 1797379200000;

// A station at UTC+01:00.
int PlusOneHour(std::int64_t) {
    // Minutes east of UTC, the same for any date, so local 06:00 is 05:00 UTC.
    return 60;
}

// The written offset is subtracted to reach UTC: 06:00+08:00 is 22:00 the day before, or kDay - 2
// hours, and 06:00-05:30 is 11:30. Digits after the point are a fraction of a second, so ".5"
// means 500 ms.
TEST(TimeOption, ReadsDatesAndTimesWithOrWithoutTheirOffset) {
    const struct {
        const char* text;
        std::int64_t utcMs;
    } cases[] = {
        {"2026-12-16T06:00:30.250Z", kDay + 6 * kHour + 30 * 1000 + 250},
        {"2026-12-16T06:00Z", kDay + 6 * kHour},
        {"2026-12-16 06:00:00+08:00", kDay - 2 * kHour},
        {"2026-12-16T06:00+0800", kDay - 2 * kHour},
        {"2026-12-16T06:00+08", kDay - 2 * kHour},
        {"2026-12-16T06:00-05:30", kDay + 11 * kHour + 30 * kMinute},
        {"2026-12-16T06:00:00.5Z", kDay + 6 * kHour + 500},
        // Local: the station's offset applies.
        {"2026-12-16T06:00", kDay + 5 * kHour},
        {"2026-12-16", kDay - kHour},
        // Leap day, and a date before 1970.
        {"2028-02-29T00:00Z", 1835395200000},
        {"1969-12-31T23:59:59Z", -1000},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseDateTimeOption(c.text, PlusOneHour);
        ASSERT_TRUE(parsed.utcMs) << c.text << ": " << parsed.error;
        EXPECT_EQ(*parsed.utcMs, c.utcMs) << c.text;
    }
}

// Well-formed text is refused too when the calendar or clock has no such value: 2026 is no leap
// year, and 24:00 is not read as the next midnight.
TEST(TimeOption, RefusesWhatIsNoDateOrNoSuchDate) {
    for (const char* text :
         {"", "yesterday", "2026-12-16T", "2026-12-16T6:00", "2026-13-01", "2026-02-29",
          "2026-12-32", "2026-12-16T24:00", "2026-12-16T12:60", "2026-12-16T12:00:61",
          "2026-12-16T12:00+15:00", "2026-12-16T12:00Zjunk", "2026-12-16Z", "16.12.2026",
          "2026-12-16T12:00:00.", "1797379200000"}) {
        const auto parsed = ParseDateTimeOption(text, PlusOneHour);
        EXPECT_FALSE(parsed.utcMs) << text;
        EXPECT_NE(parsed.error.find("is not a date and time"), std::string::npos) << text;
    }
}

TEST(TimeOption, LocalTimeFollowsTheSystemZoneWithItsSummerTime) {
    // The zone is the process's; set one with summer time for the test.
    const char* saved = std::getenv("TZ");
    // Copied, because setenv below may invalidate the pointer that getenv returned.
    const std::string before = saved != nullptr ? saved : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const auto winter = ParseDateTimeOption("2026-01-15T12:00");
    const auto summer = ParseDateTimeOption("2026-07-15T12:00");
    if (saved != nullptr)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    // TZ is restored before the first assertion, so a failure cannot leave later tests in the
    // Berlin zone.
    tzset();
    ASSERT_TRUE(winter.utcMs && summer.utcMs);
    // Berlin is one hour ahead of UTC in January and two in July, so noon there is 11:00Z and
    // 10:00Z.
    EXPECT_EQ(*winter.utcMs, *ParseDateTimeOption("2026-01-15T11:00Z").utcMs);
    EXPECT_EQ(*summer.utcMs, *ParseDateTimeOption("2026-07-15T10:00Z").utcMs);
}

} // namespace
