#pragma once
// The counters of finished parts and what each finished part adds to the
// log: the totals line, and every 2000 parts a snapshot of the whole panel.

#include <cstdint>
#include <string>

namespace korvel::logging {

inline constexpr std::uint32_t kPartsPerSnapshot = 2000;

// Zero at start-up; never reset during a run (partsSinceSnapshot as below).
struct PartCounters {
    std::uint32_t okTotal = 0;
    std::uint32_t ngTotal = 0;
    std::uint32_t partsSinceSnapshot = 0;
    bool operator==(const PartCounters&) const = default;
};

// A channel reported a finished part: result code 6 counts as good, any
// other as failed.
void CountFinishedPart(PartCounters& counters, std::uint8_t resultCode);

struct FinishedPartStep {
    std::string totalsLine;   // a panel line of its own, without a time stamp
    bool snapshotDue = false; // save every panel line, this one included
};

// The hook run once a finished part was counted: one more part since the
// last snapshot, the totals line, and at 2000 parts the snapshot (the count
// starts again from 0).
FinishedPartStep FinishedPart(PartCounters& counters);

// ">---------- Total OK Number is : %d, NG is %d ----------"
std::string TotalsLine(std::uint32_t okTotal, std::uint32_t ngTotal);

} // namespace korvel::logging
