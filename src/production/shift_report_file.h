#pragma once
// The shift report as both front ends make it: the records of the period
// from the production store, the HTML, and the file written whole or not at
// all.

#include <cstdint>
#include <string>

#include "production/shift_report.h"
#include "store/production_store.h"

namespace korvel::production {

struct ShiftReportFileResult {
    bool ok = false;
    std::string error; // the store's or the file's, ready to show
    std::int64_t chips = 0;
    std::int64_t good = 0;
};

// The records of the request's period and station go into `path`.
ShiftReportFileResult WriteShiftReportFile(store::ProductionStore& store,
                                           const ShiftReportRequest& request,
                                           const std::string& path);

} // namespace korvel::production
