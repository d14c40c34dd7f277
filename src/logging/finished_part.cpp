/*
 * Keeps the good and failed totals and builds the log line for each finished part.
 * CountFinishedPart has to run before FinishedPart, or the totals line lacks the part just
 * finished.
 */
#include "logging/finished_part.h"

namespace korvel::logging {

void CountFinishedPart(PartCounters& counters, std::uint8_t resultCode) {
    if (resultCode == 0x06)
        ++counters.okTotal;
    else
        ++counters.ngTotal;
}

FinishedPartStep FinishedPart(PartCounters& counters) {
    FinishedPartStep step;
    ++counters.partsSinceSnapshot;
    step.totalsLine = TotalsLine(counters.okTotal, counters.ngTotal);
    // Calls 1 to 1999 leave snapshotDue false; call 2000 sets it and restarts the count.
    if (counters.partsSinceSnapshot >= kPartsPerSnapshot) {
        counters.partsSinceSnapshot = 0;
        step.snapshotDue = true;
    }
    return step;
}

std::string TotalsLine(std::uint32_t okTotal, std::uint32_t ngTotal) {
    return ">---------- Total OK Number is : " + std::to_string(okTotal) + ", NG is " +
           std::to_string(ngTotal) + " ----------";
}

} // namespace korvel::logging
