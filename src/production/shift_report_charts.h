#pragma once
// The shift report's charts as inline SVG (no script, no outside resource),
// each an <svg class="chart"> with a stable id the tests and style sheets
// find: "chips-per-hour", "yield-per-unit", "failure-pareto". Colours come
// from the document's style sheet through the classes "good", "failed",
// "cumulative", "grid", "axis".

#include <cstddef>
#include <string>

#include "production/shift_figures.h"

namespace korvel::production {

// Bars of the Pareto chart: the most frequent result codes, the rest in one
// bar "Other".
inline constexpr std::size_t kParetoBars = 10;

// "Chips per hour", "Chips per day" or "Chips per N days", as the timeline is cut.
std::string TimelineTitle(const ShiftFigures& figures);

// Good and failed chips stacked per bucket of the timeline, labelled in the
// display offset.
std::string ChipsPerTimeChart(const ShiftFigures& figures, int offsetMinutes);
// One bar per unit: the good share green, the failed share red, the yield
// and the counts beside it.
std::string YieldPerUnitChart(const ShiftFigures& figures);
// Failures per result code, most frequent first, numbered as in the table
// below it, with the cumulative share as a line on a 0-100 % axis.
std::string FailureParetoChart(const ShiftFigures& figures);

} // namespace korvel::production
