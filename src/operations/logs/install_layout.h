#pragma once
// Where an installed program finds its shared files, and whether its own
// folder is its to write. A program in PREFIX/bin beside PREFIX/share
// (/usr/bin, /usr/local/bin, ~/.local/bin) is installed: that folder belongs
// to the package manager even where root could write it, so logs, journal
// and records go to the application-data folder. A copy in a build folder
// (build/bin, no build/share) keeps them beside itself.

#include <functional>
#include <string>
#include <string_view>

namespace korvel::operations {

struct InstallLayout {
    bool installed = false;
    std::string dataFolder; // PREFIX/share/korvel-qmt/ when installed, else empty
    bool operator==(const InstallLayout&) const = default;
};

// The layout of the program whose executable is in `programDirectory`
// (a trailing separator is allowed); looks at the file system.
InstallLayout InstallLayoutOf(std::string_view programDirectory);

// The firmware file to read: "KorvelQMT.FWR" in the current folder, else the
// installed copy in the data folder; the bare name when neither exists, so
// that a missing file is reported by its usual name.
std::string FirmwareFilePath(const InstallLayout& layout,
                             const std::function<bool(const std::string&)>& fileExists);

} // namespace korvel::operations
