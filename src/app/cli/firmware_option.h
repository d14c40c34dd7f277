#pragma once
// The units' firmware file on the command line: `upgrade` reads the file it
// is given, `discover` the default one, as the window does at start-up.

#include <optional>
#include <string>

#include "app/cli/cli_command.h"
#include "operations/firmware/firmware_file.h"

namespace korvel::app::cli {

extern const CliOption kFirmwareOption;

struct FirmwareRead {
    std::optional<operations::LoadedFirmware> firmware;
    std::string why; // no firmware: the reason, naming the file
};

// Reads and checks the firmware file at `path`.
FirmwareRead ReadFirmware(const std::string& path);

// The firmware file used without --firmware: the current folder's, else an
// installed program's copy in its data folder.
std::string DefaultFirmwarePath();

class CliSession;

// `discover`: when the default firmware file is there, a valid one
// is loaded so that an older unit is upgraded at once; an unusable one is
// said in a panel line and left alone.
void LoadFirmwareForDiscovery(CliSession& run);

} // namespace korvel::app::cli
