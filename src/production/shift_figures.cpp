#include "production/shift_figures.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace korvel::production {

namespace {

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

void FillTimeline(std::span<const store::ChipRecord> records, std::int64_t offsetMs,
                  ShiftFigures& f) {
    if (records.empty()) return;
    std::int64_t bucket = kHourMs;
    const std::int64_t hours =
        (BucketStart(f.lastMs, kHourMs, offsetMs) - BucketStart(f.firstMs, kHourMs, offsetMs)) /
            kHourMs +
        1;
    if (hours > static_cast<std::int64_t>(kMaxHourBuckets)) {
        const std::int64_t days =
            (BucketStart(f.lastMs, kDayMs, offsetMs) - BucketStart(f.firstMs, kDayMs, offsetMs)) /
                kDayMs +
            1;
        bucket = kDayMs * std::max<std::int64_t>(1, (days + kMaxDayBuckets - 1) / kMaxDayBuckets);
    }
    f.bucketMs = bucket;
    const std::int64_t first = BucketStart(f.firstMs, bucket, offsetMs);
    const std::int64_t count = (BucketStart(f.lastMs, bucket, offsetMs) - first) / bucket + 1;
    f.timeline.resize(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
        f.timeline[static_cast<std::size_t>(i)].startMs = first + i * bucket;
    for (const store::ChipRecord& r : records) {
        const std::int64_t i = (BucketStart(r.timeUtcMs, bucket, offsetMs) - first) / bucket;
        f.timeline[static_cast<std::size_t>(i)].chips.add(r.good);
    }
}

} // namespace

std::string UnitLabel(const store::ChipRecord& record) {
    if (record.unitSerial && !record.unitSerial->empty()) return "SN " + *record.unitSerial;
    if (record.unitIdentity && !record.unitIdentity->empty()) return *record.unitIdentity;
    std::string label = "channel " + std::to_string(record.channel);
    if (record.port && !record.port->empty()) label += " (" + *record.port + ")";
    return label;
}

ShiftFigures SummariseShift(std::span<const store::ChipRecord> records, int displayOffsetMinutes) {
    ShiftFigures f;
    if (records.empty()) return f;
    f.firstMs = records.front().timeUtcMs;
    f.lastMs = records.front().timeUtcMs;

    std::map<std::string, GoodFailed> units;
    std::map<std::string, std::int64_t> causes;
    using JobKey = std::tuple<std::optional<std::string>, std::optional<std::string>,
                              std::optional<std::string>, std::optional<std::string>>;
    std::map<JobKey, std::size_t> jobIndex;

    for (std::size_t i = 0; i < records.size(); ++i) {
        const store::ChipRecord& r = records[i];
        f.chips.add(r.good);
        f.firstMs = std::min(f.firstMs, r.timeUtcMs);
        f.lastMs = std::max(f.lastMs, r.timeUtcMs);
        f.stations.insert(r.station);
        units[UnitLabel(r)].add(r.good);
        if (!r.good) {
            f.failures.push_back(i);
            ++causes[r.message && !r.message->empty() ? *r.message : std::string(kNoMessage)];
        }
        const JobKey key{r.jobHash, r.imagePath, r.imageSha256, r.chipModel};
        auto [at, added] = jobIndex.emplace(key, f.jobs.size());
        if (added)
            f.jobs.push_back(
                {r.jobHash, r.imagePath, r.imageSha256, r.chipModel, {}, r.timeUtcMs, r.timeUtcMs});
        JobUse& job = f.jobs[at->second];
        job.chips.add(r.good);
        job.firstMs = std::min(job.firstMs, r.timeUtcMs);
        job.lastMs = std::max(job.lastMs, r.timeUtcMs);
    }

    for (auto& [unit, chips] : units)
        f.units.push_back({unit, chips});
    for (auto& [message, count] : causes)
        f.pareto.push_back({message, count});
    // The map gave the messages in text order; a stable sort keeps it among equals.
    std::stable_sort(
        f.pareto.begin(), f.pareto.end(),
        [](const FailureCause& a, const FailureCause& b) { return a.count > b.count; });
    std::stable_sort(f.failures.begin(), f.failures.end(), [&](std::size_t a, std::size_t b) {
        return records[a].timeUtcMs < records[b].timeUtcMs;
    });
    std::stable_sort(f.jobs.begin(), f.jobs.end(),
                     [](const JobUse& a, const JobUse& b) { return a.firstMs < b.firstMs; });
    FillTimeline(records, std::int64_t{displayOffsetMinutes} * 60 * 1000, f);
    return f;
}

} // namespace korvel::production
