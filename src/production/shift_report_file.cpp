/*
 * Counts the figures, renders the HTML and writes it, in that order; the first step that fails
 * ends the call with its error and ok still false.
 */
#include "production/shift_report_file.h"

#include <span>

#include "images/file_io.h"

namespace korvel::production {

ShiftReportFileResult WriteShiftReportFile(store::ProductionStore& store,
                                           const ShiftReportRequest& request,
                                           const std::string& path) {
    ShiftReportFileResult result;
    // The same request builds the filter and the header, so both speak of one period and station.
    const auto figures = SummariseShift(store, ReportFilter(request), request.displayOffsetMinutes);
    if (!figures) {
        result.error = figures.error();
        return result;
    }
    const std::string html = ShiftReportHtml(figures.value, request);
    const images::FileWriteResult written = images::WriteFileAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(html.data()), html.size()));
    if (!written.ok) {
        result.error = "Cannot write the report " + path + ": " + written.error;
        return result;
    }
    // Set only after the write, so the totals stay 0 on failure.
    result.ok = true;
    result.chips = figures.value.chips.total();
    result.good = figures.value.chips.good;
    return result;
}

} // namespace korvel::production
