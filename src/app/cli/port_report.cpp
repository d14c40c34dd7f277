/*
 * Writes one line per skipped port, then one per usable port past link::kMaxChannels, worded by
 * the caller's PortUse, and flushes once at the end.
 */
#include "app/cli/port_report.h"

#include "link/protocol.h"

namespace korvel::app::cli {

void ReportPortProblems(std::ostream& err, std::span<const SkippedPort> skipped,
                        std::span<const std::string> usable, PortUse use) {
    for (const SkippedPort& port : skipped)
        err << "korvel-qmt-cli: skipped " << port.path << ": " << port.reason << "\n";
    const std::string_view leftOut =
        use == PortUse::Discovery ? "left out " : "discover would leave out ";
    const std::string_view why = use == PortUse::Discovery ? ": discovery uses " : ": it uses ";
    // Starts at the first port past the limit, so a list that fits prints nothing here.
    for (std::size_t i = link::kMaxChannels; i < usable.size(); ++i)
        err << "korvel-qmt-cli: " << leftOut << usable[i] << why << "the first "
            << link::kMaxChannels << " usable ports in text order\n";
    err.flush();
}

} // namespace korvel::app::cli
