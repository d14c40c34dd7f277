#include "production/shift_figures.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

namespace korvel::production {

namespace {

using store::CountBy;
using store::RecordCount;

constexpr std::int64_t kHourMs = 3600 * 1000;
constexpr std::int64_t kDayMs = 24 * kHourMs;
// Over long periods, no more than about this many day bars.
constexpr std::int64_t kMaxDayBuckets = 62;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The start (UTC) of the bucket holding `utcMs`, the buckets being aligned
// on the display offset's midnight.
std::int64_t BucketStart(std::int64_t utcMs, std::int64_t bucketMs, std::int64_t offsetMs) {
    return FloorDiv(utcMs + offsetMs, bucketMs) * bucketMs - offsetMs;
}

// Hours while they fit in kMaxHourBuckets bars, else days (several per bar
// over long periods).
std::int64_t BucketLength(const ShiftFigures& f, std::int64_t offsetMs) {
    const std::int64_t hours =
        (BucketStart(f.lastMs, kHourMs, offsetMs) - BucketStart(f.firstMs, kHourMs, offsetMs)) /
            kHourMs +
        1;
    if (hours <= static_cast<std::int64_t>(kMaxHourBuckets)) return kHourMs;
    const std::int64_t days =
        (BucketStart(f.lastMs, kDayMs, offsetMs) - BucketStart(f.firstMs, kDayMs, offsetMs)) /
            kDayMs +
        1;
    return kDayMs * std::max<std::int64_t>(1, (days + kMaxDayBuckets - 1) / kMaxDayBuckets);
}

std::optional<std::int64_t> IntKey(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::stoll(*text);
}

GoodFailed ChipsOf(const RecordCount& c) {
    return {c.good, c.failed};
}

// The hours' counts folded into the timeline's buckets: an hour lies wholly
// in one of them (both are aligned on the display offset's midnight).
void FillTimeline(const std::vector<RecordCount>& hours, std::int64_t offsetMs, ShiftFigures& f) {
    f.bucketMs = BucketLength(f, offsetMs);
    const std::int64_t first = BucketStart(f.firstMs, f.bucketMs, offsetMs);
    const std::int64_t count =
        (BucketStart(f.lastMs, f.bucketMs, offsetMs) - first) / f.bucketMs + 1;
    f.timeline.resize(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        f.timeline[static_cast<std::size_t>(i)].startMs = first + i * f.bucketMs;
    for (const RecordCount& c : hours) {
        const std::int64_t hour = IntKey(c.key.at(0)).value_or(0) * kHourMs - offsetMs;
        const std::int64_t i = (BucketStart(hour, f.bucketMs, offsetMs) - first) / f.bucketMs;
        if (i < 0 || i >= count) continue;
        GoodFailed& chips = f.timeline[static_cast<std::size_t>(i)].chips;
        chips.good += c.good;
        chips.failed += c.failed;
    }
}

void FillUnits(const std::vector<RecordCount>& counts, ShiftFigures& f) {
    // Several groups name one unit (its identity text changed with its
    // firmware, another channel): they are one bar.
    std::map<std::string, GoodFailed> units;
    for (const RecordCount& c : counts) {
        store::ChipRecord r;
        r.unitSerial = c.key.at(0);
        r.unitIdentity = c.key.at(1);
        r.channel = static_cast<int>(IntKey(c.key.at(2)).value_or(0));
        r.port = c.key.at(3);
        GoodFailed& chips = units[UnitLabel(r)];
        chips.good += c.good;
        chips.failed += c.failed;
    }
    for (auto& [unit, chips] : units)
        f.units.push_back({unit, chips});
}

void FillPareto(const std::vector<RecordCount>& counts, ShiftFigures& f) {
    for (const RecordCount& c : counts) {
        if (c.failed == 0) continue;
        const std::optional<std::int64_t> code = IntKey(c.key.at(0));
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

void FillJobs(const std::vector<RecordCount>& counts, ShiftFigures& f) {
    for (const RecordCount& c : counts)
        f.jobs.push_back(
            {c.key.at(0), c.key.at(1), c.key.at(2), c.key.at(3), ChipsOf(c), c.firstMs, c.lastMs});
    std::sort(f.jobs.begin(), f.jobs.end(), [](const JobUse& a, const JobUse& b) {
        if (a.firstMs != b.firstMs) return a.firstMs < b.firstMs;
        return std::tie(a.jobHash, a.imagePath, a.imageSha256, a.chipModel) <
               std::tie(b.jobHash, b.imagePath, b.imageSha256, b.chipModel);
    });
}

store::Status FillFailedChips(store::ProductionStore& db, store::RecordFilter filter,
                              ShiftFigures& f) {
    filter.good = false;
    filter.newestFirst = true;
    filter.limit = static_cast<std::int64_t>(kListedFailures);
    store::Status s = db.EachRecord(filter, [&f](const store::ChipRecord& r) {
        f.failedChips.push_back(r);
        return true;
    });
    std::reverse(f.failedChips.begin(), f.failedChips.end());
    return s;
}

} // namespace

std::string UnitLabel(const store::ChipRecord& record) {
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
    const store::CountQuery queries[] = {
        {CountBy::all},  {CountBy::station},    {CountBy::timeBucket, kHourMs, offsetMs},
        {CountBy::unit}, {CountBy::resultCode}, {CountBy::job}};
    const auto counts = db.CountRecordsBy(filter, queries);
    if (!counts) return counts.status;
    if (counts.value[0].empty()) return f;
    const RecordCount& all = counts.value[0].front();
    f.chips = ChipsOf(all);
    f.firstMs = all.firstMs;
    f.lastMs = all.lastMs;
    for (const RecordCount& c : counts.value[1])
        f.stations.insert(c.key.at(0).value_or(""));
    FillTimeline(counts.value[2], offsetMs, f);
    FillUnits(counts.value[3], f);
    FillPareto(counts.value[4], f);
    FillJobs(counts.value[5], f);
    if (store::Status s = FillFailedChips(db, filter, f); !s) return s;
    return f;
}

} // namespace korvel::production
