/*
 * Puts the inner enumeration and the real serial ports behind one rule: a port may be listed
 * without being usable. usablePorts() enumerates and can add skipped ports, and
 * CliSerialPorts::open() looks in the same skipped list to refuse them.
 */
#include "app/cli/cli_ports.h"

#include <fnmatch.h>

#include <algorithm>

namespace korvel::app::cli {

// patterns_ is declared before inner_, so the copy is made before the argument is moved from.
CliPortSource::CliPortSource(std::vector<std::string> patterns)
    : patterns_(patterns), inner_(std::move(patterns)) {}

// Equality is tried first, so a path holding wildcard characters still matches itself.
// FNM_PATHNAME keeps * from crossing a slash: /dev/tty* matches /dev/ttyUSB0 but not /dev/tty/0.
bool CliPortSource::named(const std::string& path) const {
    return std::any_of(patterns_.begin(), patterns_.end(), [&](const std::string& pattern) {
        return pattern == path || ::fnmatch(pattern.c_str(), path.c_str(), FNM_PATHNAME) == 0;
    });
}

std::vector<std::string> CliPortSource::usablePorts() {
    std::vector<std::string> ports = inner_.usablePorts();
    if (!keepNamed_) return ports;
    for (const SkippedPort& port : inner_.skipped())
        if (port.problem != PortProblem::PatternMatchesNothing && named(port.path))
            ports.push_back(port.path);
    return ports;
}

const SkippedPort* CliPortSource::problemOf(const std::string& path) const {
    const auto& skipped = inner_.skipped();
    const auto it = std::find_if(skipped.begin(), skipped.end(),
                                 [&](const SkippedPort& port) { return port.path == path; });
    return it == skipped.end() ? nullptr : &*it;
}

bool CliSerialPorts::open(int c, const std::string& name) {
    if (source_.problemOf(name) != nullptr) return false;
    return ports_.open(c, name);
}

} // namespace korvel::app::cli
