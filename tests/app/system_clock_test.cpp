/*
 * Checks that the whole time text is three two-digit groups and the date text is not empty.
 */
#include "app/system_clock.h"

#include <gtest/gtest.h>

#include <regex>

TEST(SystemClock, TimeIsHoursMinutesSecondsWithoutZone) {
    korvel::app::SystemClock clock;
    EXPECT_TRUE(std::regex_match(clock.timeText(), std::regex(R"(\d\d:\d\d:\d\d)")))
        << clock.timeText();
    EXPECT_FALSE(clock.dateText().empty());
}
