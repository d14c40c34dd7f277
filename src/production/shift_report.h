#pragma once
// The shift report: one self-contained HTML document (inline style sheet and
// SVG charts; no script, no font, image or address from anywhere else) from
// the chip records of a period. Its size is bounded whatever the period
// holds. It opens in any browser and prints on A4. Every text taken from the
// records is escaped.

#include <cstdint>
#include <optional>
#include <string>

#include "production/shift_figures.h"
#include "store/production_store.h"

namespace korvel::production {

// What was asked for, as the header shows it.
struct ShiftReportRequest {
    std::optional<std::int64_t> sinceMs; // inclusive, UTC
    std::optional<std::int64_t> untilMs; // exclusive
    std::optional<std::string> station;
    std::int64_t generatedMs = 0;
    // Every time is shown at this offset east of UTC (the station's local
    // time when the report is made), and hours are counted in it.
    int displayOffsetMinutes = 0;
};

// The records a request covers: its period and station.
store::RecordFilter ReportFilter(const ShiftReportRequest& request);

// The report of the figures SummariseShift counted for ReportFilter(request).
std::string ShiftReportHtml(const ShiftFigures& figures, const ShiftReportRequest& request);

} // namespace korvel::production
