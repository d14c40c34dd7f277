#pragma once
// The figures of a shift report, counted by the production store from the
// chip records of a period: totals, chips per hour (per day over long
// periods), yield per unit, the failures by result code in Pareto order, the
// newest failed chips and the jobs used. A chip the operator stopped is
// neither good nor failed: it is counted apart, everywhere. Only the counts and the listed
// chips are held, however many records the period has; the HTML is written
// from these (shift_report.h).

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/production_store.h"

namespace korvel::production {

struct GoodFailed {
    std::int64_t good = 0;
    std::int64_t failed = 0;
    std::int64_t stopped = 0;                            // stopped by the operator: not judged
    std::int64_t total() const { return good + failed; } // the chips judged
    void add(bool isGood) { ++(isGood ? good : failed); }
    // The store counts a stopped chip as not good: `count` of the failed
    // ones were stops.
    void takeStops(std::int64_t count);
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

// The failures of one result code; `example` is one of their messages (the
// texts of one cause vary: a database's error text, a port's name).
struct FailureCause {
    std::optional<int> resultCode; // none: ended without a code (a time-out)
    std::string example;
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
    std::vector<UnitYield> units;     // in the units' text order
    std::vector<FailureCause> pareto; // most frequent first, then by code (none last)
    // The newest kListedFailures failed chips (stops not among them), oldest
    // first; chips.failed counts them all.
    std::vector<store::ChipRecord> failedChips;
    std::vector<JobUse> jobs; // in order of first use
    // The UIDs of the period's good chips that another good record of the
    // same model carries too, the most recently seen first, at most
    // kListedRepeatedUids (one more when there are more).
    std::vector<store::RepeatedUid> repeatedUids;
};

inline constexpr std::size_t kMaxHourBuckets = 24 * 7;
inline constexpr std::size_t kListedFailures = 200;
inline constexpr std::size_t kListedRepeatedUids = 200;
// The message a failure without one is shown with.
inline constexpr std::string_view kNoMessage = "(no message)";

// The unit a record names: its serial number ("SN 00003"), else its
// identity, else "channel N (PORT)".
std::string UnitLabel(const store::ChipRecord& record);
// "0x2C" for a result code, "no code" for none.
std::string ResultCodeLabel(std::optional<int> resultCode);

// The figures of the records `filter` picks (its time and station), asked
// of the store as counts. `displayOffsetMinutes` places the hour and day
// boundaries in local time.
store::Result<ShiftFigures> SummariseShift(store::ProductionStore& store,
                                           const store::RecordFilter& filter,
                                           int displayOffsetMinutes);

} // namespace korvel::production
