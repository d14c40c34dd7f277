#pragma once
// Two series that number the chips of one job must not give the same number
// twice: a series about to go on from `next` is refused while another series
// already gave this job a number at or above `next` (the operator switched
// series and back, or began a new one below where another stands).

#include <cstdint>
#include <string>

#include "store/production_store.h"

namespace korvel::operations {

// The refusal naming both series, or empty when `series` may go on from
// `next` for the job with this hash (hex digits, as the ledger keeps it). A
// database that does not answer refuses nothing here: the lease says so.
std::string SeriesOverlapRefusal(store::ProductionStore& db, const std::string& series,
                                 std::uint32_t next, const std::string& jobHash);

} // namespace korvel::operations
