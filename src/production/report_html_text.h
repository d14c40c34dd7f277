#pragma once
// Text pieces of the HTML reports: escaping of outside text, times shown in
// one offset (percentages: percent.h).

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::production {

// `text` made safe inside HTML text and inside a quoted attribute value:
// & < > " ' become entities. Nothing taken from records reaches a report
// without passing here.
std::string EscapeHtml(std::string_view text);

// "2026-12-16 06:05:09": the UTC time shown at the offset east of UTC.
std::string ReportTime(std::int64_t utcMs, int offsetMinutes);
// "2026-12-16 06:00" without the seconds.
std::string ReportMinute(std::int64_t utcMs, int offsetMinutes);
// "UTC+08:00", "UTC-05:30", "UTC".
std::string OffsetName(int offsetMinutes);

} // namespace korvel::production
