#pragma once
// The usable serial ports of this machine: USB serial devices plus the paths
// and glob patterns the operator names, each free for us to take right now.
// The candidates left out are kept with the reason, so that the operator can
// be told why a port named is not used.

#include <string>
#include <vector>

#include "link/serial_ports.h"

namespace korvel::app {

enum class PortProblem {
    None,
    NoSuchFile,
    NotATerminal,
    InUse,
    PermissionDenied,
    PatternMatchesNothing,
    CannotOpen, // any other refusal of the system; the reason text says which
};

struct PortStatus {
    PortProblem problem = PortProblem::None;
    std::string reason; // for the operator; empty when usable

    bool usable() const { return problem == PortProblem::None; }
};

// A candidate that was not listed: a path, or for PatternMatchesNothing the
// pattern as given.
struct SkippedPort {
    std::string path;
    PortProblem problem = PortProblem::None;
    std::string reason;
};

class LinuxPortSource : public link::PortSource {
public:
    // Extra paths or glob patterns (from --port options and KORVEL_PORTS).
    explicit LinuxPortSource(std::vector<std::string> extraPatterns = {});

    // Names as found or matched (symlinks are kept as given), without
    // duplicates, unsorted: the core sorts the list. Refills skipped().
    std::vector<std::string> usablePorts() override;

    // What the last usablePorts() left out, in the order looked at: USB
    // devices first, then the extra patterns as given.
    const std::vector<SkippedPort>& skipped() const { return skipped_; }

private:
    std::vector<std::string> extraPatterns_;
    std::vector<SkippedPort> skipped_;
};

// KORVEL_PORTS: paths or patterns separated by commas; empty items dropped.
std::vector<std::string> PortPatternsFromEnvironment();

// Splits a comma-separated list, trimming spaces around each item.
std::vector<std::string> SplitPortPatterns(const std::string& text);

// Whether the port can be opened for reading and writing with nobody holding
// it exclusively, and if not, why. Opens and closes it at once.
PortStatus CheckPort(const std::string& path);

// The operator's text of a problem (without the path).
std::string PortProblemText(PortProblem problem);

} // namespace korvel::app
