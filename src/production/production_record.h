#pragma once
// A chip record as the production store keeps it: the record of the
// records file (logging::ChipRecord) with where and by whom it was made.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "logging/chip_record.h"
#include "store/store_types.h"

namespace korvel::production {

// What every record of a run shares. Unknown: empty (stored as NULL).
struct RecordPlace {
    std::string station;
    std::optional<std::string> operatorName;
    std::optional<std::string> programVersion;
    std::optional<std::int64_t> runId;
};

store::ChipRecord ProductionRecordOf(const logging::ChipRecord& record, const RecordPlace& place);

// The instant a local time with its offset names, in ms since 1970 UTC.
std::int64_t UtcMsOf(const logging::LocalTime& time);

} // namespace korvel::production
