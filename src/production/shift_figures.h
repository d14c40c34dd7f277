#pragma once
// The figures of a shift report, summed from the chip records of a period:
// totals, chips per hour (per day over long periods), yield per unit, the
// failures by message in Pareto order, the failed chips and the jobs used.
// Pure: the HTML is written from these (shift_report.h).

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "store/store_types.h"

namespace korvel::production {

struct GoodFailed {
    std::int64_t good = 0;
    std::int64_t failed = 0;
    std::int64_t total() const { return good + failed; }
    void add(bool isGood) { ++(isGood ? good : failed); }
};

// One bar of the time chart: [startMs, startMs + length) in UTC.
struct TimeBucket {
    std::int64_t startMs = 0;
    GoodFailed chips;
};

struct UnitYield {
    std::string unit;
    GoodFailed chips;
};

struct FailureCause {
    std::string message;
    std::int64_t count = 0;
};

struct JobUse {
    std::optional<std::string> jobHash;
    std::optional<std::string> imagePath;
    std::optional<std::string> imageSha256;
    std::optional<std::string> chipModel;
    GoodFailed chips;
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
};

struct ShiftFigures {
    GoodFailed chips;
    std::int64_t firstMs = 0; // of the records; 0 when there are none
    std::int64_t lastMs = 0;
    std::set<std::string> stations;
    // Hours of the display offset, every hour from the first record's to the
    // last's; days when that would be more than kMaxHourBuckets bars.
    std::int64_t bucketMs = 0;
    std::vector<TimeBucket> timeline;
    std::vector<UnitYield> units;      // in the units' text order
    std::vector<FailureCause> pareto;  // most frequent first, then by message
    std::vector<std::size_t> failures; // indexes of the failed records, oldest first
    std::vector<JobUse> jobs;          // in order of first use
};

inline constexpr std::size_t kMaxHourBuckets = 24 * 7;
// The message a failure without one is counted under.
inline constexpr std::string_view kNoMessage = "(no message)";

// The unit a record names: its serial number ("SN 00003"), else its
// identity, else "channel N (PORT)".
std::string UnitLabel(const store::ChipRecord& record);

// `displayOffsetMinutes` places the hour and day boundaries in local time.
ShiftFigures SummariseShift(std::span<const store::ChipRecord> records, int displayOffsetMinutes);

} // namespace korvel::production
