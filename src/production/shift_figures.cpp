/*
 * Turns the store's grouped counts for one filter into the report's figures. One call fetches the
 * counts under six groupings; one pass over the records that are not good then finds the
 * operator's stops, which the store counts as failed, and keeps the newest other failures. The
 * fill functions take the stops out of their groups, so the pass has to come before them, and the
 * first and last times must be set before the timeline is laid out. Hour and day boundaries follow
 * the display offset. A failed store call ends the work with its status.
 */
#include "production/shift_figures.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <tuple>

#include "logging/chip_record.h"

namespace korvel::production {

namespace {

using store::CountBy;
using store::RecordCount;

constexpr std::int64_t kHourMs = 3600 * 1000;
constexpr std::int64_t kDayMs = 24 * kHourMs;
// Over long periods, no more than about this many day bars.
constexpr std::int64_t kMaxDayBuckets = 62;

// Rounds down where C++ division rounds towards zero: -1 by 24 gives -1, not 0, so times before
// 1970 land in the right bucket too.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The start (UTC) of the bucket holding `utcMs`, the buckets being aligned
// on the display offset's midnight.
std::int64_t BucketStart(std::int64_t utcMs, std::int64_t bucketMs, std::int64_t offsetMs) {
    // With +08:00 and day buckets, 17:00 UTC becomes 01:00 of the next local day, is cut to that
    // midnight and shifted back to 16:00 UTC.
    return FloorDiv(utcMs + offsetMs, bucketMs) * bucketMs - offsetMs;
}

// Hours while they fit in kMaxHourBuckets bars, else days (several per bar
// over long periods).
std::int64_t BucketLength(const ShiftFigures& f, std::int64_t offsetMs) {
    // Counts the hours touched, both ends included: 05:50 to 07:10 needs three bars although only
    // 80 minutes pass.
    const std::int64_t hours =
        (BucketStart(f.lastMs, kHourMs, offsetMs) - BucketStart(f.firstMs, kHourMs, offsetMs)) /
            kHourMs +
        1;
    if (hours <= static_cast<std::int64_t>(kMaxHourBuckets)) return kHourMs;
    const std::int64_t days =
        (BucketStart(f.lastMs, kDayMs, offsetMs) - BucketStart(f.firstMs, kDayMs, offsetMs)) /
            kDayMs +
        1;
    // Rounds up to whole days per bar: 62 days give (62 + 61) / 62 = 1, 63 days give 2.
    return kDayMs * std::max<std::int64_t>(1, (days + kMaxDayBuckets - 1) / kMaxDayBuckets);
}

// Keeps a null key apart from zero. stoll throws on text that does not start with a number, so
// only numeric keys may come here.
std::optional<std::int64_t> IntKey(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::stoll(*text);
}

using JobKey = std::tuple<std::optional<std::string>, std::optional<std::string>,
                          std::optional<std::string>, std::optional<std::string>>;

// The stopped chips of the period, keyed as the store's groups are.
struct StopCounts {
    std::int64_t all = 0;
    std::map<std::int64_t, std::int64_t> byHour; // the store's bucket number
    std::map<std::string, std::int64_t> byUnit;  // UnitLabel
    std::map<JobKey, std::int64_t> byJob;

    // Looks up without inserting; a group that had no stops gives 0.
    template <class Key>
    static std::int64_t Of(const std::map<Key, std::int64_t>& m, const Key& k) {
        const auto found = m.find(k);
        return found == m.end() ? 0 : found->second;
    }
};

bool IsStop(const store::ChipRecord& r) {
    return !r.good && r.resultCode == logging::kStoppedByOperatorCode;
}

// c.failed still holds the stops: 10 good, 3 failed and 1 stop become 10, 2 and 1.
GoodFailed ChipsOf(const RecordCount& c, std::int64_t stops) {
    GoodFailed chips{c.good, c.failed};
    chips.takeStops(stops);
    return chips;
}

// The hours' counts folded into the timeline's buckets: an hour lies wholly
// in one of them (both are aligned on the display offset's midnight).
void FillTimeline(const std::vector<RecordCount>& hours, std::int64_t offsetMs,
                  const StopCounts& stops, ShiftFigures& f) {
    f.bucketMs = BucketLength(f, offsetMs);
    const std::int64_t first = BucketStart(f.firstMs, f.bucketMs, offsetMs);
    const std::int64_t count =
        (BucketStart(f.lastMs, f.bucketMs, offsetMs) - first) / f.bucketMs + 1;
    // New entries start at zero, so an hour without chips still has its bar.
    f.timeline.resize(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        f.timeline[static_cast<std::size_t>(i)].startMs = first + i * f.bucketMs;
    for (const RecordCount& c : hours) {
        const std::int64_t key = IntKey(c.key.at(0)).value_or(0);
        // The key counts hours of display time; taking the offset off again gives the hour's start
        // in UTC.
        const std::int64_t hour = key * kHourMs - offsetMs;
        const std::int64_t i = (BucketStart(hour, f.bucketMs, offsetMs) - first) / f.bucketMs;
        // An hour outside the first and last bar is left out of the chart, as its index would fall
        // outside the vector.
        if (i < 0 || i >= count) continue;
        GoodFailed& chips = f.timeline[static_cast<std::size_t>(i)].chips;
        const GoodFailed hourChips = ChipsOf(c, StopCounts::Of(stops.byHour, key));
        chips.good += hourChips.good;
        chips.failed += hourChips.failed;
        chips.stopped += hourChips.stopped;
    }
}

void FillUnits(const std::vector<RecordCount>& counts, const StopCounts& stops, ShiftFigures& f) {
    // Several groups name one unit (its identity text changed with its
    // firmware, another channel): they are one bar.
    std::map<std::string, GoodFailed> units;
    for (const RecordCount& c : counts) {
        // Filled only with what UnitLabel reads, so that the label is spelt exactly as the keys of
        // stops.byUnit.
        store::ChipRecord r;
        r.unitSerial = c.key.at(0);
        r.unitIdentity = c.key.at(1);
        r.channel = static_cast<int>(IntKey(c.key.at(2)).value_or(0));
        r.port = c.key.at(3);
        GoodFailed& chips = units[UnitLabel(r)];
        chips.good += c.good;
        chips.failed += c.failed;
    }
    for (auto& [unit, chips] : units) {
        // Taken after the merge, because byUnit holds one number per label: groups with 5 and 3
        // failures and 2 stops give 6 failed, while taking them in each group would remove 4.
        chips.takeStops(StopCounts::Of(stops.byUnit, unit));
        f.units.push_back({unit, chips});
    }
}

void FillPareto(const std::vector<RecordCount>& counts, ShiftFigures& f) {
    for (const RecordCount& c : counts) {
        // A null code never equals the stop code, so failures without a code stay in.
        const std::optional<std::int64_t> code = IntKey(c.key.at(0));
        // Stops are no failure of the chip.
        if (c.failed == 0 || code == logging::kStoppedByOperatorCode) continue;
        f.pareto.push_back({code ? std::optional<int>(static_cast<int>(*code)) : std::nullopt,
                            c.example && !c.example->empty() ? *c.example : std::string(kNoMessage),
                            c.failed});
    }
    std::sort(f.pareto.begin(), f.pareto.end(), [](const FailureCause& a, const FailureCause& b) {
        if (a.count != b.count) return a.count > b.count;
        if (a.resultCode.has_value() != b.resultCode.has_value()) return a.resultCode.has_value();
        return a.resultCode < b.resultCode;
    });
}

void FillJobs(const std::vector<RecordCount>& counts, const StopCounts& stops, ShiftFigures& f) {
    for (const RecordCount& c : counts) {
        // Nulls are kept in the key: a job with no image path and one with an empty path are
        // different groups.
        const JobKey key{c.key.at(0), c.key.at(1), c.key.at(2), c.key.at(3)};
        f.jobs.push_back({c.key.at(0), c.key.at(1), c.key.at(2), c.key.at(3),
                          ChipsOf(c, StopCounts::Of(stops.byJob, key)), c.firstMs, c.lastMs});
    }
    std::sort(f.jobs.begin(), f.jobs.end(), [](const JobUse& a, const JobUse& b) {
        if (a.firstMs != b.firstMs) return a.firstMs < b.firstMs;
        return std::tie(a.jobHash, a.imagePath, a.imageSha256, a.chipModel) <
               std::tie(b.jobHash, b.imagePath, b.imageSha256, b.chipModel);
    });
}

// One reading of the failed records: the stops counted by the groups' keys,
// the newest kListedFailures other failures kept.
store::Status ReadFailedChips(store::ProductionStore& db, store::RecordFilter filter,
                              std::int64_t offsetMs, StopCounts& stops, ShiftFigures& f) {
    // `filter` is a copy, so the caller's own still picks the good chips for its later call.
    filter.good = false;
    filter.newestFirst = false;
    std::deque<store::ChipRecord> newest;
    store::Status s = db.EachRecord(filter, [&](const store::ChipRecord& r) {
        if (IsStop(r)) {
            ++stops.all;
            ++stops.byHour[FloorDiv(r.timeUtcMs + offsetMs, kHourMs)];
            ++stops.byUnit[UnitLabel(r)];
            ++stops.byJob[JobKey{r.jobHash, r.imagePath, r.imageSha256, r.chipModel}];
            return true;
        }
        newest.push_back(r);
        // Records are asked for oldest first, so the front is the oldest: after 203 failures the
        // first three are gone and the newest 200 remain in order of time.
        if (newest.size() > kListedFailures) newest.pop_front();
        return true;
    });
    f.failedChips.assign(newest.begin(), newest.end());
    return s;
}

} // namespace

void GoodFailed::takeStops(std::int64_t count) {
    // The stops come from another store call than the counts, so the number is held within the
    // failed ones: `failed` cannot drop below zero, and the sum of the three counts stays the
    // same.
    count = std::clamp<std::int64_t>(count, 0, failed);
    failed -= count;
    stopped += count;
}

std::string UnitLabel(const store::ChipRecord& record) {
    // Empty text counts as missing here, so the label falls through to the next source.
    if (record.unitSerial && !record.unitSerial->empty()) return "SN " + *record.unitSerial;
    if (record.unitIdentity && !record.unitIdentity->empty()) return *record.unitIdentity;
    std::string label = "channel " + std::to_string(record.channel);
    if (record.port && !record.port->empty()) label += " (" + *record.port + ")";
    return label;
}

std::string ResultCodeLabel(std::optional<int> resultCode) {
    if (!resultCode) return "no code";
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(*resultCode) & 0xFFu);
    return text;
}

store::Result<ShiftFigures> SummariseShift(store::ProductionStore& db,
                                           const store::RecordFilter& filter,
                                           int displayOffsetMinutes) {
    ShiftFigures f;
    const std::int64_t offsetMs = std::int64_t{displayOffsetMinutes} * 60 * 1000;
    // The results are read below by position, 0 to 5, so this order and those indexes must change
    // together.
    const store::CountQuery queries[] = {
        {CountBy::all},  {CountBy::station},    {CountBy::timeBucket, kHourMs, offsetMs},
        {CountBy::unit}, {CountBy::resultCode}, {CountBy::job}};
    const auto counts = db.CountRecordsBy(filter, queries);
    if (!counts) return counts.status;
    // No group means no records: the figures stay at zero, and front() below is not reached.
    if (counts.value[0].empty()) return f;
    StopCounts stops;
    if (store::Status s = ReadFailedChips(db, filter, offsetMs, stops, f); !s) return s;
    const RecordCount& all = counts.value[0].front();
    f.chips = ChipsOf(all, stops.all);
    f.firstMs = all.firstMs;
    f.lastMs = all.lastMs;
    for (const RecordCount& c : counts.value[1])
        f.stations.insert(c.key.at(0).value_or(""));
    FillTimeline(counts.value[2], offsetMs, stops, f);
    FillUnits(counts.value[3], stops, f);
    FillPareto(counts.value[4], f);
    FillJobs(counts.value[5], stops, f);
    // Asks for one more than the page lists: a 201st row tells it that there are more than 200.
    auto repeated = db.RepeatedUids(filter, static_cast<std::int64_t>(kListedRepeatedUids) + 1);
    if (!repeated) return repeated.status;
    f.repeatedUids = std::move(repeated.value);
    return f;
}

} // namespace korvel::production
