#include "production/shift_report_file.h"

#include <span>

#include "images/file_io.h"

namespace korvel::production {

ShiftReportFileResult WriteShiftReportFile(store::ProductionStore& store,
                                           const ShiftReportRequest& request,
                                           const std::string& path) {
    ShiftReportFileResult result;
    store::RecordFilter filter;
    filter.sinceMs = request.sinceMs;
    filter.untilMs = request.untilMs;
    filter.station = request.station;
    const auto records = store.ListRecords(filter);
    if (!records) {
        result.error = records.error();
        return result;
    }
    const std::string html = ShiftReportHtml(records.value, request);
    const images::FileWriteResult written = images::WriteFileAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(html.data()), html.size()));
    if (!written.ok) {
        result.error = "Cannot write the report " + path + ": " + written.error;
        return result;
    }
    result.ok = true;
    result.chips = static_cast<std::int64_t>(records.value.size());
    for (const store::ChipRecord& record : records.value)
        result.good += record.good ? 1 : 0;
    return result;
}

} // namespace korvel::production
