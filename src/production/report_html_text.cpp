/*
 * Escapes text for HTML and prints UTC milliseconds as civil time at a given offset; both time
 * texts come from one conversion, so the machine's own time zone plays no part.
 */
#include "production/report_html_text.h"

#include <cstdio>
#include <ctime>

namespace korvel::production {

std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

std::tm Civil(std::int64_t utcMs, int offsetMinutes) {
    std::int64_t seconds = utcMs / 1000;
    // Division truncates towards zero, so a negative remainder is rounded down by hand: -1 ms
    // gives second -1, 23:59:59 of the day before, not second 0.
    if (utcMs % 1000 < 0) --seconds;
    const auto shifted = static_cast<std::time_t>(seconds + std::int64_t{offsetMinutes} * 60);
    std::tm civil{};
    gmtime_r(&shifted, &civil);
    return civil;
}

} // namespace

std::string ReportTime(std::int64_t utcMs, int offsetMinutes) {
    const std::tm t = Civil(utcMs, offsetMinutes);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string ReportMinute(std::int64_t utcMs, int offsetMinutes) {
    // The first 16 characters end after the minutes.
    return ReportTime(utcMs, offsetMinutes).substr(0, 16);
}

std::string OffsetName(int offsetMinutes) {
    if (offsetMinutes == 0) return "UTC";
    // Sign and magnitude are split because / and % would both keep the minus: -330 gives 5 and 30,
    // printed "UTC-05:30".
    const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[16];
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", offsetMinutes < 0 ? '-' : '+',
                  magnitude / 60, magnitude % 60);
    return text;
}

} // namespace korvel::production
