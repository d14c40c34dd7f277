/*
 * Converts a chip record from the records file's form into the store's form, adding what the run's
 * records share. Local time becomes a UTC instant with its offset kept beside it, and empty texts
 * become absent values. Only the serial number is parsed on the way, and the series depends on the
 * result.
 */
#include "production/production_record.h"

#include <chrono>

#include "images/serial_number_text.h"

namespace korvel::production {
namespace {

template <typename T> std::optional<T> Known(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

} // namespace

// Counts the local date and time as if they were UTC, then takes off the offset: 02:00 on 1
// January 1970 at offset 7200 gives 7,200,000 - 7,200,000 = 0. Offsets east of UTC are therefore
// positive.
std::int64_t UtcMsOf(const logging::LocalTime& t) {
    using namespace std::chrono;
    const sys_days day{year{t.year} / month{static_cast<unsigned>(t.month)} /
                       std::chrono::day{static_cast<unsigned>(t.day)}};
    const std::int64_t localMs = duration_cast<milliseconds>(day.time_since_epoch()).count() +
                                 ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 +
                                 t.millisecond;
    return localMs - t.utcOffsetSeconds * 1000LL;
}

store::ChipRecord ProductionRecordOf(const logging::ChipRecord& r, const RecordPlace& place) {
    store::ChipRecord x;
    x.timeUtcMs = UtcMsOf(r.time);
    x.utcOffsetMinutes = r.time.utcOffsetSeconds / 60;
    x.station = place.station;
    x.operatorName = place.operatorName;
    x.programVersion = place.programVersion;
    x.runId = place.runId;
    x.operation = r.operation;
    x.channel = r.channel;
    x.port = Known<std::string>(r.port);
    x.unitIdentity = Known<std::string>(r.unit);
    // Derived from the same text as unitIdentity, which is kept whole as well.
    x.unitSerial = logging::UnitSerialOf(r.unit);
    x.chipModel = Known<std::string>(r.chip);
    x.chipUid = r.chipUid;
    x.jobHash = Known<std::string>(r.jobHash);
    x.imagePath = Known<std::string>(r.image);
    x.imageSha256 = Known<std::string>(r.imageSha256);
    if (r.flashCrc) x.flashCrc = *r.flashCrc;
    if (r.flashAcc) x.flashAcc = *r.flashAcc;
    if (r.nvmCrc) x.nvmCrc = *r.nvmCrc;
    if (r.nvmAcc) x.nvmAcc = *r.nvmAcc;
    // Text that does not read as an integer, or a number outside 0 to 0xFFFFFFFF, leaves the
    // serial number absent, so the cast below cannot wrap.
    if (r.serialNumber)
        if (const auto n = images::ReadIntegerText(*r.serialNumber);
            n && *n >= 0 && *n <= 0xFFFFFFFF)
            x.serialNumber = static_cast<std::uint32_t>(*n);
    // Must follow the parsing above: a series is stored only beside a usable serial number.
    if (x.serialNumber) x.series = r.serialSeries;
    x.good = r.good;
    if (r.resultCode) x.resultCode = *r.resultCode;
    x.message = Known<std::string>(r.resultMessage);
    if (r.durationMs) x.durationMs = static_cast<std::int64_t>(*r.durationMs);
    if (r.retries) x.retries = static_cast<int>(*r.retries);
    x.downloadKey = r.download;
    return x;
}

} // namespace korvel::production
