/*
 * Turns counted shift figures into SVG text, one string per chart. Each chart function opens an
 * svg element, converts counts to coordinates and appends shapes from small helpers that keep no
 * state. The two column charts share one plot geometry and settle a round axis maximum first,
 * because grid and bar heights both depend on it. Text from the figures has to be escaped before
 * it reaches the text helper, which inserts it as it is.
 */
#include "production/shift_report_charts.h"

#include <algorithm>
#include <cstdio>

#include "production/percent.h"
#include "production/report_html_text.h"

namespace korvel::production {

namespace {

constexpr std::int64_t kHourMs = 3600 * 1000;
constexpr double kWidth = 720;
// The plot area of the column charts.
constexpr double kLeft = 52;
constexpr double kTop = 24;
constexpr double kPlotHeight = 190;
constexpr double kHeight = kTop + kPlotHeight + 44;

std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// A step of 1, 2 or 5 times a power of ten giving about four grid lines.
std::int64_t GridStep(std::int64_t max) {
    // The floor of 1 keeps the step a whole chip for small counts. For max 37, raw is 9.25, power
    // stays 1 and the first multiple to reach raw is 10; for max 100, raw is 25, power becomes 10
    // and the step is 50.
    const double raw = std::max(1.0, static_cast<double>(max) / 4.0);
    std::int64_t power = 1;
    while (power * 10 <= raw)
        power *= 10;
    for (const std::int64_t m : {1, 2, 5, 10})
        if (static_cast<double>(m * power) >= raw) return m * power;
    return 10 * power;
}

// `escaped` goes into the markup unchanged, so callers pass text that needs no further escaping. y
// is the baseline of the text, not its top.
std::string Text(double x, double y, std::string_view anchor, const std::string& escaped,
                 std::string_view cls = "") {
    std::string out = "<text x=\"" + Num(x) + "\" y=\"" + Num(y) + "\" text-anchor=\"" +
                      std::string(anchor) + "\"";
    if (!cls.empty()) out += " class=\"" + std::string(cls) + "\"";
    return out + ">" + escaped + "</text>";
}

std::string Rect(double x, double y, double w, double h, std::string_view cls) {
    return "<rect class=\"" + std::string(cls) + "\" x=\"" + Num(x) + "\" y=\"" + Num(y) +
           "\" width=\"" + Num(w) + "\" height=\"" + Num(h) + "\"/>";
}

std::string Line(double x1, double y1, double x2, double y2, std::string_view cls) {
    return "<line class=\"" + std::string(cls) + "\" x1=\"" + Num(x1) + "\" y1=\"" + Num(y1) +
           "\" x2=\"" + Num(x2) + "\" y2=\"" + Num(y2) + "\"/>";
}

std::string Open(std::string_view id, double height, const std::string& label) {
    return "<svg id=\"" + std::string(id) + "\" class=\"chart\" viewBox=\"0 0 " + Num(kWidth) +
           " " + Num(height) + "\" role=\"img\" aria-label=\"" + EscapeHtml(label) + "\">";
}

// The left count axis with its grid lines, from 0 to `axisMax`.
std::string CountAxis(std::int64_t axisMax, std::int64_t step, double right) {
    std::string out;
    // axisMax must be a positive multiple of step: it is a divisor here, and only then does the
    // last line land on the top of the plot. SVG y grows downwards, so 0 is drawn at 214 and
    // axisMax at 24.
    for (std::int64_t v = 0; v <= axisMax; v += step) {
        const double y =
            kTop + kPlotHeight * (1.0 - static_cast<double>(v) / static_cast<double>(axisMax));
        out += Line(kLeft, y, right, y, v == 0 ? "axis" : "grid");
        out += Text(kLeft - 6, y + 4, "end", std::to_string(v));
    }
    return out;
}

std::string Legend(double x, std::string_view first, std::string_view firstClass,
                   std::string_view second, std::string_view secondClass) {
    return Rect(x, 6, 10, 10, firstClass) + Text(x + 14, 15, "start", std::string(first)) +
           Rect(x + 80, 6, 10, 10, secondClass) + Text(x + 94, 15, "start", std::string(second));
}

// At most `limit` code points of UTF-8 text, "…" ending a shortened one.
std::string Shorten(const std::string& text, std::size_t limit) {
    std::size_t points = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // UTF-8 continuation bytes look like 10xxxxxx and are not counted, so the cut falls before
        // the first byte of a code point and never splits one. With limit 3, "abcd" becomes "abc"
        // and the ellipsis, while "abc" is returned whole.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (++points > limit) return text.substr(0, i) + "…";
    }
    return text;
}

std::string BucketLabel(std::int64_t startMs, std::int64_t bucketMs, int offsetMinutes) {
    const std::string t = ReportMinute(startMs, offsetMinutes); // YYYY-MM-DD HH:MM
    // An hour bucket shows HH:MM, a longer one MM-DD, both cut by position from the layout above.
    return bucketMs == kHourMs ? t.substr(11, 5) : t.substr(5, 5);
}

} // namespace

std::string TimelineTitle(const ShiftFigures& f) {
    constexpr std::int64_t kDayMs = 24 * kHourMs;
    if (f.bucketMs <= kHourMs) return "Chips per hour";
    if (f.bucketMs == kDayMs) return "Chips per day";
    return "Chips per " + std::to_string(f.bucketMs / kDayMs) + " days";
}

std::string ChipsPerTimeChart(const ShiftFigures& f, int offsetMinutes) {
    const bool hours = f.bucketMs == kHourMs;
    std::string out = Open("chips-per-hour", kHeight, TimelineTitle(f));
    // Starting at 1 keeps the axis maximum, a divisor below, above zero for an empty or all-zero
    // timeline.
    std::int64_t max = 1;
    for (const TimeBucket& b : f.timeline)
        max = std::max(max, b.chips.total());
    const std::int64_t step = GridStep(max);
    // Rounds max up to a multiple of step: 37 with step 10 gives (37 + 9) / 10 * 10 = 40, so the
    // tallest column stays inside the plot.
    const std::int64_t axisMax = (max + step - 1) / step * step;
    const double right = kWidth - 8;
    out += CountAxis(axisMax, step, right);
    out += Legend(right - 170, "good", "good", "failed", "failed");

    const std::size_t n = std::max<std::size_t>(1, f.timeline.size());
    const double slot = (right - kLeft) / static_cast<double>(n);
    // The plot is 660 wide, so the minimum of 1 takes over beyond 528 buckets and keeps the bars
    // visible.
    const double barWidth = std::max(1.0, slot * 0.8);
    // Rounded up, which gives at most 12 labels: 30 buckets give 41 / 12 = 3, so buckets 0, 3 and
    // so on up to 27 are labelled, ten in all.
    const std::size_t labelEvery = (n + 11) / 12;
    std::string lastDate;
    const double scale = kPlotHeight / static_cast<double>(axisMax);
    for (std::size_t i = 0; i < f.timeline.size(); ++i) {
        const TimeBucket& b = f.timeline[i];
        const double x = kLeft + slot * static_cast<double>(i) + (slot - barWidth) / 2;
        const double goodHeight = static_cast<double>(b.chips.good) * scale;
        const double failedHeight = static_cast<double>(b.chips.failed) * scale;
        const double base = kTop + kPlotHeight;
        out += "<g class=\"bucket\"><title>" + ReportMinute(b.startMs, offsetMinutes) + ": " +
               std::to_string(b.chips.good) + " good, " + std::to_string(b.chips.failed) +
               " failed</title>";
        if (b.chips.good > 0) out += Rect(x, base - goodHeight, barWidth, goodHeight, "good");
        // The failed part stands on the good one, so its top is raised by both heights.
        if (b.chips.failed > 0)
            out += Rect(x, base - goodHeight - failedHeight, barWidth, failedHeight, "failed");
        out += "</g>";
        if (i % labelEvery != 0) continue;
        const double cx = x + barWidth / 2;
        out += Text(cx, base + 14, "middle", BucketLabel(b.startMs, f.bucketMs, offsetMinutes));
        // Hour labels say their date where it changes.
        const std::string date = ReportMinute(b.startMs, offsetMinutes).substr(5, 5);
        // lastDate is the date of the previous labelled bucket, as the others leave the loop
        // earlier. Empty at the start, it lets the first hour label show its date.
        if (hours && date != lastDate) out += Text(cx, base + 28, "middle", date, "small");
        lastDate = date;
    }
    return out + "</svg>";
}

std::string YieldPerUnitChart(const ShiftFigures& f) {
    constexpr double kRow = 24;
    constexpr double kLabelRight = 250;
    constexpr double kBarLeft = 258;
    constexpr double kBarWidth = 300;
    const double height = 28 + kRow * static_cast<double>(f.units.size());
    std::string out = Open("yield-per-unit", height, "Yield per unit");
    out += Legend(kBarLeft, "good", "good", "failed", "failed");
    for (std::size_t i = 0; i < f.units.size(); ++i) {
        const UnitYield& u = f.units[i];
        const double y = 26 + kRow * static_cast<double>(i);
        // At least 1, as it is a divisor for a unit without chips too. For 45 good of 50,
        // goodWidth is 300 * 45 / 50 = 270 and the failed part takes the other 30.
        const double total = static_cast<double>(std::max<std::int64_t>(1, u.chips.total()));
        const double goodWidth = kBarWidth * static_cast<double>(u.chips.good) / total;
        const std::string share = Percent(u.chips.good, u.chips.total());
        out += "<g class=\"unit\"><title>" + EscapeHtml(u.unit) + ": " + share + ", " +
               std::to_string(u.chips.good) + " good of " + std::to_string(u.chips.total()) +
               "</title>";
        // Shortened before escaping, so that the cut cannot fall inside an entity. The title above
        // keeps the full name.
        out += Text(kLabelRight, y + 13, "end", EscapeHtml(Shorten(u.unit, 40)));
        if (u.chips.good > 0) out += Rect(kBarLeft, y, goodWidth, 18, "good");
        if (u.chips.failed > 0)
            out += Rect(kBarLeft + goodWidth, y, kBarWidth - goodWidth, 18, "failed");
        out += Text(kBarLeft + kBarWidth + 8, y + 13, "start",
                    share + " (" + std::to_string(u.chips.good) + " of " +
                        std::to_string(u.chips.total()) + ")");
        out += "</g>";
    }
    return out + "</svg>";
}

std::string FailureParetoChart(const ShiftFigures& f) {
    std::string out = Open("failure-pareto", kHeight, "Failures by result code");
    const double right = kWidth - 48;
    // The bars: the most frequent codes, the rest together.
    std::vector<std::int64_t> bars;
    std::int64_t failures = 0;
    for (std::size_t i = 0; i < f.pareto.size(); ++i) {
        failures += f.pareto[i].count;
        // Indexes 0 to 9 get their own bars, index 10 opens the "Other" bar and later ones are
        // added to it. With exactly 11 codes the last one stands alone as "Other".
        if (i <= kParetoBars)
            bars.push_back(f.pareto[i].count);
        else
            bars.back() += f.pareto[i].count;
    }
    const std::int64_t max = bars.empty() ? 1 : std::max<std::int64_t>(1, bars.front());
    const std::int64_t step = GridStep(max);
    const std::int64_t axisMax = (max + step - 1) / step * step;
    out += CountAxis(axisMax, step, right);
    for (int p = 0; p <= 100; p += 25)
        out += Text(right + 6, kTop + kPlotHeight * (1.0 - p / 100.0) + 4, "start",
                    std::to_string(p) + " %");
    out += Legend(right - 230, "failures", "failed", "cumulative", "cumulative-key");

    const std::size_t n = std::max<std::size_t>(1, bars.size());
    const double slot = (right - kLeft) / static_cast<double>(n);
    const double barWidth = slot * 0.7;
    const double base = kTop + kPlotHeight;
    const double scale = kPlotHeight / static_cast<double>(axisMax);
    std::string points;
    std::string dots;
    std::int64_t cumulative = 0;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const bool other = i == kParetoBars;
        const double x = kLeft + slot * static_cast<double>(i) + (slot - barWidth) / 2;
        const double h = static_cast<double>(bars[i]) * scale;
        cumulative += bars[i];
        const std::string name = other ? "Other codes"
                                       : "#" + std::to_string(i + 1) + " " +
                                             ResultCodeLabel(f.pareto[i].resultCode) + " " +
                                             f.pareto[i].example;
        out += "<g class=\"cause\"><title>" + EscapeHtml(name) + ": " + std::to_string(bars[i]) +
               "</title>" + Rect(x, base - h, barWidth, h, "failed") + "</g>";
        out += Text(x + barWidth / 2, base + 14, "middle",
                    other ? std::string("Other") : std::to_string(i + 1));
        const double cx = x + barWidth / 2;
        // For counts 6, 3 and 1 the line passes 60, 90 and 100 %, at y 100, 43 and 24. `failures`
        // includes the codes gathered in "Other", so the last point reaches 100 %. With no codes
        // the loop does not run and nothing is divided by zero.
        const double cy = kTop + kPlotHeight * (1.0 - static_cast<double>(cumulative) /
                                                          static_cast<double>(failures));
        points += (points.empty() ? "" : " ") + Num(cx) + "," + Num(cy);
        dots +=
            "<circle class=\"cumulative\" cx=\"" + Num(cx) + "\" cy=\"" + Num(cy) + "\" r=\"3\"/>";
    }
    // The dots follow the polyline because SVG paints later elements on top.
    if (!points.empty()) out += "<polyline class=\"cumulative\" points=\"" + points + "\"/>" + dots;
    out += Text((kLeft + right) / 2, base + 32, "middle", "result code (numbered as in the table)",
                "small");
    return out + "</svg>";
}

} // namespace korvel::production
