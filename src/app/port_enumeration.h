#pragma once
// The usable serial ports of this machine: USB serial devices plus the paths
// and glob patterns the operator names, each free for us to take right now.

#include <string>
#include <vector>

#include "link/serial_ports.h"

namespace korvel::app {

class LinuxPortSource : public link::PortSource {
public:
    // Extra paths or glob patterns (from --port options and KORVEL_PORTS).
    explicit LinuxPortSource(std::vector<std::string> extraPatterns = {});

    // Names as found or matched (symlinks are kept as given), without
    // duplicates, unsorted: the core sorts the list.
    std::vector<std::string> usablePorts() override;

private:
    std::vector<std::string> extraPatterns_;
};

// KORVEL_PORTS: paths or patterns separated by commas; empty items dropped.
std::vector<std::string> PortPatternsFromEnvironment();

// Splits a comma-separated list, trimming spaces around each item.
std::vector<std::string> SplitPortPatterns(const std::string& text);

// True when the port can be opened for reading and writing and nobody holds
// it exclusively. Opens and closes it at once.
bool IsPortFree(const std::string& path);

} // namespace korvel::app
