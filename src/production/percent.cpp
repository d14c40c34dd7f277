/*
 * Turns two counts into a percentage with one decimal; the numeric and text forms share one
 * integer calculation, so they agree.
 */
#include "production/percent.h"

#include <cstdlib>

namespace korvel::production {

std::optional<std::int64_t> PercentTenths(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) return std::nullopt;
    // The sign is put back at the end, so a negative share rounds like its positive twin. 27 of 32
    // gives 54032 / 64 = 844.
    const std::int64_t magnitude = std::llabs(part);
    // (1000 * part / whole) rounded half up, in integers: no binary fraction
    // decides a tie.
    std::int64_t tenths = (2000 * magnitude + whole) / (2 * whole);
    // 9,999 of 10,000 rounds to 1000 and is held at 999.
    if (tenths == 1000 && magnitude < whole) tenths = 999;
    if (tenths == 0 && magnitude > 0) tenths = 1;
    return part < 0 ? -tenths : tenths;
}

std::optional<double> PercentValue(std::int64_t part, std::int64_t whole) {
    const std::optional<std::int64_t> tenths = PercentTenths(part, whole);
    if (!tenths) return std::nullopt;
    return static_cast<double>(*tenths) / 10.0;
}

std::string Percent(std::int64_t part, std::int64_t whole) {
    const std::optional<std::int64_t> tenths = PercentTenths(part, whole);
    if (!tenths) return "–";
    // The sign is written separately because -5 tenths has a whole part of 0, which would lose it.
    const std::int64_t magnitude = std::llabs(*tenths);
    return std::string(*tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." +
           std::to_string(magnitude % 10) + " %";
}

} // namespace korvel::production
