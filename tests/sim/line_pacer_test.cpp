/*
 * Checks with made-up clock times how many bytes the pacer lets out at a given moment, when a
 * number of bytes is due, and that a byte time of zero means no limit.
 */
#include <gtest/gtest.h>

#include <limits>

#include "line_pacer.h"

using namespace korvel::sim;
using namespace std::chrono_literals;

TEST(LinePacer, ReleasesBytesAtTheLineRate) {
    LinePacer pacer(kLineByteTime);
    const LinePacer::Clock::time_point t0{1s};
    pacer.Start(t0);
    EXPECT_EQ(pacer.Allowance(t0), 0U);
    // A byte takes 11 us and only whole bytes count: 109 / 11 gives 9, 110 / 11 gives 10. Likewise
    // 64 bytes need 704 us.
    EXPECT_EQ(pacer.Allowance(t0 + 109us), 9U);
    EXPECT_EQ(pacer.Allowance(t0 + 110us), 10U);
    pacer.Consumed(10);
    EXPECT_EQ(pacer.Allowance(t0 + 110us), 0U) << "sent bytes use up the time";
    EXPECT_EQ(pacer.DueTime(64), t0 + 110us + 704us);
    // A 4170-byte reply takes 45.87 ms on the line.
    EXPECT_EQ(pacer.Allowance(t0 + 110us + 45870us), 4170U);

    // After an idle second the line starts afresh: no burst credit.
    pacer.Consumed(4170);
    const auto t1 = t0 + 2s;
    pacer.Start(t1);
    EXPECT_EQ(pacer.Allowance(t1), 0U);
    EXPECT_EQ(pacer.Allowance(t1 + 11us), 1U);
}

TEST(LinePacer, UnpacedAllowsEverything) {
    LinePacer pacer(0ns);
    EXPECT_FALSE(pacer.paced());
    EXPECT_EQ(pacer.Allowance(LinePacer::Clock::time_point{}),
              std::numeric_limits<std::size_t>::max());
}
