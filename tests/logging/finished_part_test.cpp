// The counters of finished parts and the totals line.

#include "logging/finished_part.h"

#include <gtest/gtest.h>

namespace korvel::logging {
namespace {

TEST(FinishedPart, CountsByResultAndTakesASnapshotEvery2000Parts) {
    PartCounters counters;
    std::vector<std::uint32_t> snapshotsAt;
    FinishedPartStep step;
    // Going one past 4000 shows that the snapshot is due on the multiple itself and not on the
    // part after it; the last counter then stands at 1.
    for (std::uint32_t part = 1; part <= 4001; ++part) {
        // Each tenth part fails: 400 of 4001, which leaves 3601 good ones.
        CountFinishedPart(counters, part % 10 == 0 ? 0x2C : 0x06);
        step = FinishedPart(counters);
        if (step.snapshotDue) snapshotsAt.push_back(part);
    }
    EXPECT_EQ(snapshotsAt, (std::vector<std::uint32_t>{2000, 4000}));
    EXPECT_EQ(counters, (PartCounters{3601, 400, 1}));
    EXPECT_EQ(step.totalsLine, ">---------- Total OK Number is : 3601, NG is 400 ----------");
}

TEST(FinishedPart, OnlyResultSixIsGood) {
    PartCounters counters;
    // Zero, a success code in many interfaces, counts as failed here.
    for (std::uint8_t code : {0x06, 0x00, 0x15, 0xE0})
        CountFinishedPart(counters, code);
    EXPECT_EQ(counters.okTotal, 1U);
    EXPECT_EQ(counters.ngTotal, 3U);
}

} // namespace
} // namespace korvel::logging
