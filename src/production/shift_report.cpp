/*
 * Builds the whole shift report as one HTML string from figures already counted; nothing here asks
 * the store or writes a file. ShiftReportHtml writes the head, the header with the totals and then
 * the sections in page order, most of them from helpers that return finished markup. The small
 * helpers paste what they are given, so text taken from records has to be escaped before it
 * reaches them. Times are printed at the request's display offset. ReportFilter turns the same
 * request into a store filter, so that figures counted with it fit the period and station the page
 * states.
 */
#include "production/shift_report.h"

#include <algorithm>
#include <cstdio>

#include "images/serial_number_text.h"
#include "production/percent.h"
#include "production/report_html_text.h"
#include "production/shift_figures.h"
#include "production/shift_report_charts.h"

namespace korvel::production {

namespace {

// Local fonts only: a font from elsewhere would be a fetch.
constexpr std::string_view kStyle = R"(
@page { size: A4; margin: 12mm; }
* { box-sizing: border-box; }
html { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { font-family: "Noto Sans CJK SC", "Noto Sans", "DejaVu Sans", Arial, sans-serif;
  font-size: 10pt; color: #222; max-width: 186mm; margin: 0 auto; padding: 8mm 0; }
@media print { body { max-width: none; padding: 0; } }
h1 { font-size: 18pt; margin: 0 0 3mm; }
h2 { font-size: 13pt; margin: 6mm 0 2mm; border-bottom: 1px solid #999;
  break-after: avoid; page-break-after: avoid; }
section.figure { break-inside: avoid; page-break-inside: avoid; }
svg.chart { display: block; width: 100%; height: auto; }
svg.chart text { font-size: 11px; fill: #333; }
svg.chart text.small { font-size: 9px; fill: #666; }
.good { fill: #2e7d32; }
.failed { fill: #c62828; }
.grid { stroke: #ddd; stroke-width: 1; }
.axis { stroke: #666; stroke-width: 1; }
polyline.cumulative { fill: none; stroke: #1565c0; stroke-width: 2; }
circle.cumulative, .cumulative-key { fill: #1565c0; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid #ccc; padding: 1mm 1.5mm; text-align: left; vertical-align: top; }
th { background: #f0f0f0; }
.num { text-align: right; white-space: nowrap; }
.nowrap { white-space: nowrap; }
.code { font-family: "DejaVu Sans Mono", monospace; font-size: 8.5pt; word-break: break-all; }
thead { display: table-header-group; }
tr { break-inside: avoid; page-break-inside: avoid; }
table.facts { width: auto; margin-bottom: 3mm; }
table.facts th { text-align: left; background: none; border: none; padding-right: 4mm; }
table.facts td { border: none; }
.totals { display: flex; gap: 4mm; margin: 2mm 0; }
.total { border: 1px solid #ccc; padding: 2mm 4mm; min-width: 32mm; }
.total .value { font-size: 16pt; font-weight: bold; }
.total.good-total .value { color: #2e7d32; }
.total.failed-total .value { color: #c62828; }
table.job { margin-bottom: 3mm; break-inside: avoid; page-break-inside: avoid; }
table.job th { width: 34mm; }
p.empty { font-size: 13pt; margin: 8mm 0; }
)";

// Escapes the value but not `missing`, which must be ready HTML; the callers pass fixed words.
// Null and empty text look the same on the page.
std::string Or(const std::optional<std::string>& value, std::string_view missing = "–") {
    return value && !value->empty() ? EscapeHtml(*value) : std::string(missing);
}

// `digits` is a minimum, padded with zeros: 5 with two digits gives "0x05", and a larger value
// simply gets wider.
std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Each end is settled on its own: the requested bound, else the first or last record's time once a
// chip was judged, else plain words. The result holds only times, the offset and fixed words, so
// it goes into the title and the table without escaping.
std::string PeriodText(const ShiftReportRequest& request, const ShiftFigures& f) {
    const int offset = request.displayOffsetMinutes;
    std::string from = request.sinceMs       ? ReportTime(*request.sinceMs, offset)
                       : f.chips.total() > 0 ? ReportTime(f.firstMs, offset) + " (first chip)"
                                             : std::string("the first record");
    std::string to = request.untilMs       ? ReportTime(*request.untilMs, offset)
                     : f.chips.total() > 0 ? ReportTime(f.lastMs, offset) + " (last chip)"
                                           : std::string("the last record");
    return "from " + from + " to " + to + " (" + OffsetName(offset) + ")";
}

// A requested station is named even when it has no records; otherwise the stations found are
// joined in the set's sorted order. Names are escaped here because Fact pastes its second argument
// as markup.
std::string StationText(const ShiftReportRequest& request, const ShiftFigures& f) {
    if (request.station) return EscapeHtml(*request.station);
    if (f.stations.empty()) return "all stations";
    std::string text;
    for (const std::string& s : f.stations)
        text += (text.empty() ? "" : ", ") + EscapeHtml(s);
    return text;
}

// Both arguments go in unchanged: a caller with text from a record escapes it first, and may wrap
// it in tags of its own.
std::string Fact(std::string_view name, const std::string& html) {
    return "<tr><th>" + std::string(name) + "</th><td>" + html + "</td></tr>\n";
}

// `cls` stands beside the class "total", which lets kStyle colour the good and failed values on
// their own.
std::string Total(std::string_view cls, std::string_view name, const std::string& value) {
    return "<div class=\"total " + std::string(cls) + "\"><div>" + std::string(name) +
           "</div><div class=\"value\">" + value + "</div></div>";
}

std::string Header(const ShiftReportRequest& request, const ShiftFigures& f) {
    std::string out = "<header>\n<h1>Shift report</h1>\n<table class=\"facts\">\n";
    out += Fact("Period", PeriodText(request, f));
    // One station, whether asked for or the only one found, gives the singular; with none found
    // the row reads "Stations" and "all stations".
    out += Fact(request.station || f.stations.size() == 1 ? "Station" : "Stations",
                StationText(request, f));
    out += Fact("Made", ReportTime(request.generatedMs, request.displayOffsetMinutes) + " (" +
                            OffsetName(request.displayOffsetMinutes) + ")");
    out += "</table>\n<div class=\"totals\">";
    out += Total("chips-total", "Chips", std::to_string(f.chips.total()));
    out += Total("good-total", "Good", std::to_string(f.chips.good));
    out += Total("failed-total", "Failed", std::to_string(f.chips.failed));
    // Stops are in neither number: 95 good, 5 failed and 10 stopped is a yield of 95 out of 100.
    out += Total("yield-total", "Yield", Percent(f.chips.good, f.chips.total()));
    // Not a failure of the chip, and not in the counts above.
    out += Total("stopped-total", "Stopped by the operator", std::to_string(f.chips.stopped));
    return out + "</div>\n</header>\n";
}

std::string ParetoTable(const ShiftFigures& f) {
    // The shares need the sum before the first row is written. It is taken from the rows
    // themselves, so the last cumulative count always equals it.
    std::int64_t failures = 0;
    for (const FailureCause& c : f.pareto)
        failures += c.count;
    std::string out =
        "<table class=\"pareto\">\n<thead><tr><th class=\"num\">#</th><th>Code</th><th>Message "
        "(an example)</th><th class=\"num\">Failures</th><th class=\"num\">Share</th>"
        "<th class=\"num\">Cumulative</th></tr></thead>\n<tbody>\n";
    std::int64_t cumulative = 0;
    for (std::size_t i = 0; i < f.pareto.size(); ++i) {
        const FailureCause& c = f.pareto[i];
        // Counts of 6, 3 and 1 show as 6, 9 and 10 out of 10. The rows keep the order of f.pareto,
        // which FillPareto has sorted by falling count.
        cumulative += c.count;
        out += "<tr><td class=\"num\">" + std::to_string(i + 1) + "</td><td class=\"code\">" +
               ResultCodeLabel(c.resultCode) + "</td><td>" + EscapeHtml(c.example) +
               "</td><td class=\"num\">" + std::to_string(c.count) + "</td><td class=\"num\">" +
               Percent(c.count, failures) + "</td><td class=\"num\">" +
               Percent(cumulative, failures) + "</td></tr>\n";
    }
    return out + "</tbody>\n</table>\n";
}

// The cells must follow the order of the headings in FailedChips, and `stations` must be the value
// used there, or the cells slip under the wrong headings.
std::string FailedChipRow(const store::ChipRecord& r, bool stations, int offset) {
    std::string out = "<tr><td class=\"nowrap\">" + ReportTime(r.timeUtcMs, offset) + "</td>";
    if (stations) out += "<td>" + EscapeHtml(r.station) + "</td>";
    // The record's free texts pass through EscapeHtml or Or, while numbers go in directly. The
    // result code is cut to its low byte as in ResultCodeLabel, so a code reads the same here and
    // in the Pareto table; a missing one is a dash here and "no code" there.
    out += "<td>" + EscapeHtml(UnitLabel(r)) + "</td><td class=\"num\">" +
           std::to_string(r.channel) + "</td><td class=\"code\">" + Or(r.chipUid) +
           "</td><td class=\"code\">" +
           (r.serialNumber ? images::FormatSerialNumber(*r.serialNumber, false) : "–") +
           "</td><td>" + EscapeHtml(r.operation) + "</td><td class=\"code\">" +
           (r.resultCode ? Hex(static_cast<std::uint32_t>(*r.resultCode) & 0xFF, 2) : "–") +
           "</td><td>" + Or(r.message, std::string(kNoMessage)) + "</td></tr>\n";
    return out;
}

// The newest failed chips; the page says how many more there are and where
// the whole list is, so that its size does not grow with the period.
std::string FailedChips(const ShiftFigures& f, int offset) {
    // With a single station the column would repeat the header's fact in each row. The same flag
    // steers the heading and the rows.
    const bool stations = f.stations.size() > 1;
    // Counts all failures, while f.failedChips holds at most kListedFailures of them; the title
    // and the note below rest on that difference.
    const std::int64_t failed = f.chips.failed;
    std::string out =
        "<section id=\"failed-chips\">\n<h2>Failed chips (" + std::to_string(failed) + ")</h2>\n";
    if (failed == 0) return out + "<p>No chip failed.</p>\n</section>\n";
    const auto listed = static_cast<std::int64_t>(f.failedChips.size());
    // With 350 failures and 200 rows, the note says that 150 more are not listed.
    if (listed < failed)
        out += "<p class=\"more\">The newest " + std::to_string(listed) + " of " +
               std::to_string(failed) + " failed chips; " + std::to_string(failed - listed) +
               " more are not listed here. The full list: <span class=\"code\">korvel-qmt-cli "
               "records list --failed</span> with this period's --since and --until.</p>\n";
    out += "<table class=\"failures\">\n<thead><tr><th>Time</th>";
    if (stations) out += "<th>Station</th>";
    out += "<th>Unit</th><th class=\"num\">Ch.</th><th>Chip UID</th><th>Serial number</th>"
           "<th>Operation</th><th>Code</th><th>Message</th></tr></thead>\n<tbody>\n";
    for (const store::ChipRecord& r : f.failedChips)
        out += FailedChipRow(r, stations, offset);
    return out + "</tbody>\n</table>\n</section>\n";
}

// Two good chips of one model cannot share an ID: each such UID, with how
// often and when it was recorded good.
std::string RepeatedUids(const ShiftFigures& f, int offset) {
    // SummariseShift fetches one row beyond the limit: 201 found are titled "more than 200", while
    // exactly 200 are titled "200". How many more there are is not known here.
    const std::size_t found = f.repeatedUids.size();
    const std::size_t listed = std::min(found, kListedRepeatedUids);
    std::string out =
        "<section id=\"repeated-uids\">\n<h2>UIDs seen before (" +
        (found > listed ? "more than " + std::to_string(listed) : std::to_string(found)) +
        ")</h2>\n";
    if (found == 0)
        return out + "<p>No good chip of this period has a UID already recorded good.</p>\n"
                     "</section>\n";
    out += "<p>Good chips of this period whose UID another good record of the same chip model "
           "carries too; <span class=\"code\">korvel-qmt-cli records find --uid UID</span> "
           "lists them.</p>\n";
    out += "<table class=\"failures\">\n<thead><tr><th>Chip UID</th><th>Chip model</th>"
           "<th class=\"num\">Good records</th><th>First</th><th>Last</th></tr></thead>\n"
           "<tbody>\n";
    // Ends at `listed`, not at the vector's size, so the extra row that only signals more is not
    // printed.
    for (std::size_t i = 0; i < listed; ++i) {
        const store::RepeatedUid& r = f.repeatedUids[i];
        out += "<tr><td class=\"code\">" + EscapeHtml(r.chipUid) + "</td><td>" +
               EscapeHtml(r.chipModel) + "</td><td class=\"num\">" + std::to_string(r.goodRecords) +
               "</td><td class=\"nowrap\">" + ReportTime(r.firstMs, offset) +
               "</td><td class=\"nowrap\">" + ReportTime(r.lastMs, offset) + "</td></tr>\n";
    }
    return out + "</tbody>\n</table>\n</section>\n";
}

// One table for each combination of job hash, image path, image SHA-256 and chip model, so one job
// run with two images appears twice and is counted twice in the title.
std::string Jobs(const ShiftFigures& f, int offset) {
    std::string out =
        "<section id=\"jobs\">\n<h2>Jobs used (" + std::to_string(f.jobs.size()) + ")</h2>\n";
    for (const JobUse& job : f.jobs) {
        out += "<table class=\"job\">\n";
        // Or escapes the hash before the span is put around it; escaping the whole would show the
        // tags as text.
        out +=
            Fact("Job hash", "<span class=\"code\">" + Or(job.jobHash, "not recorded") + "</span>");
        out += Fact("Chip model", Or(job.chipModel, "not recorded"));
        out += Fact("Image", Or(job.imagePath, "not recorded"));
        out += Fact("Image SHA-256",
                    "<span class=\"code\">" + Or(job.imageSha256, "not recorded") + "</span>");
        // Total and yield cover the judged chips only. Stops get a row of their own below, and
        // only when there are some.
        out += Fact("Chips", std::to_string(job.chips.total()) + " (" +
                                 std::to_string(job.chips.good) + " good, " +
                                 std::to_string(job.chips.failed) + " failed; yield " +
                                 Percent(job.chips.good, job.chips.total()) + ")");
        if (job.chips.stopped != 0)
            out += Fact("Stopped by the operator", std::to_string(job.chips.stopped));
        // These are the times of the job's whole group, stops included, so they can reach beyond
        // its judged chips.
        out +=
            Fact("Used", ReportTime(job.firstMs, offset) + " to " + ReportTime(job.lastMs, offset));
        out += "</table>\n";
    }
    return out + "</section>\n";
}

} // namespace

std::string ShiftReportHtml(const ShiftFigures& f, const ShiftReportRequest& request) {
    const int offset = request.displayOffsetMinutes;
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<title>Shift report, " +
                      PeriodText(request, f) + "</title>\n<style>" + std::string(kStyle) +
                      "</style>\n</head>\n<body>\n";
    // Written before the test for an empty period, so that such a report still states its period,
    // station and zero totals.
    out += Header(request, f);
    // Stops are tested as well, because total() leaves them out: a period with nothing but stopped
    // chips still gets its sections and jobs. This early return has to close body and html itself.
    if (f.chips.total() == 0 && f.chips.stopped == 0)
        return out + "<p class=\"empty\">No chips in this period.</p>\n</body>\n"
                     "</html>\n";

    out += "<section class=\"figure\">\n<h2>";
    out += TimelineTitle(f);
    out += "</h2>\n" + ChipsPerTimeChart(f, offset) + "\n</section>\n";
    out += "<section class=\"figure\">\n<h2>Yield per unit</h2>\n" + YieldPerUnitChart(f) +
           "\n</section>\n";
    out += "<section class=\"figure\">\n<h2>Failures by result code</h2>\n";
    // Also the case when the operator's stops were the only records not good, since FillPareto
    // drops them; one sentence then replaces the chart and the table.
    if (f.pareto.empty())
        out += "<p>No chip failed.</p>\n";
    else
        out += FailureParetoChart(f) + "\n" + ParetoTable(f);
    out += "</section>\n";
    // The lists come after the charts, from the short summary to the single records; each helper
    // opens and closes its own section, so their order can change without breaking the markup.
    out += FailedChips(f, offset);
    out += RepeatedUids(f, offset);
    out += Jobs(f, offset);
    return out + "</body>\n</html>\n";
}

// Bounds and station that the request lacks stay unset. `good` is left alone, because the totals
// need good and failed records alike; ReadFailedChips narrows its own copy.
store::RecordFilter ReportFilter(const ShiftReportRequest& request) {
    store::RecordFilter filter;
    filter.sinceMs = request.sinceMs;
    filter.untilMs = request.untilMs;
    filter.station = request.station;
    return filter;
}

} // namespace korvel::production
