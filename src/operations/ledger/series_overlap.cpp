/*
 * Checks, before a series goes on from a given number, whether another series already gave the
 * same job that number or a higher one. It takes the list of series, rules out most work by their
 * counters alone, and reads the numbers of a series only when its counter stands above `next`. The
 * first conflict found becomes the refusal.
 */
#include "operations/ledger/series_overlap.h"

#include <algorithm>
#include <optional>

#include "images/serial_number_text.h"

namespace korvel::operations {

std::string SeriesOverlapRefusal(store::ProductionStore& db, const std::string& series,
                                 std::uint32_t next, const std::string& jobHash) {
    const auto all = db.ListSeries();
    if (!all) return {};
    for (const store::SeriesInfo& other : all.value) {
        // A series whose next number is not above `next` gave nothing there.
        if (other.name == series || other.issued == 0 || other.next <= next) continue;
        const auto numbers = db.ListNumbers(other.name);
        if (!numbers) continue;
        std::optional<std::uint32_t> highest;
        // Numbers below `next` cannot collide. With `next` 100 and this job holding 90, 105 and
        // 120 there, `highest` ends at 120, the number to start above.
        for (const store::SerialEntry& entry : numbers.value)
            if (entry.number >= next && entry.jobHash == jobHash)
                highest = std::max(highest.value_or(entry.number), entry.number);
        if (!highest) continue;
        return "series '" + series + "' would give " + images::FormatSerialNumber(next, false) +
               " and on, but series '" + other.name + "' already gave this job numbers up to " +
               images::FormatSerialNumber(*highest, false) +
               ": two series of one job must not overlap (start '" + series + "' above " +
               images::FormatSerialNumber(*highest, false) + ", or go on with '" + other.name +
               "')";
    }
    return {};
}

} // namespace korvel::operations
