#include "app/cli/upgrade_command.h"

#include "app/cli/cli_session.h"
#include "app/cli/discover_command.h"
#include "app/cli/firmware_option.h"
#include "app/cli/operation_command.h"
#include "app/cli/operation_wait.h"
#include "app/cli/unit_discovery.h"
#include "operations/startup.h"

namespace korvel::app::cli {

int RunUpgradeCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    const std::string path = arguments.has(kFirmwareOption.name)
                                 ? arguments.last(kFirmwareOption.name)
                                 : DefaultFirmwarePath();
    FirmwareRead read = ReadFirmware(path);
    if (!read.firmware) {
        io.err << "korvel-qmt-cli: upgrade: " << read.why << std::endl;
        return kExitUsage;
    }
    operations::Session& session = run.session();
    const std::string version = read.firmware->versionText();
    session.upgrade().SetFirmware(std::move(read.firmware));
    io.out << "Firmware file: " << path << (version.empty() ? "" : ", version " + version)
           << std::endl;

    // Discovery compares no version here: every unit connects, and every one
    // found is then upgraded once, whatever it runs now.
    if (DiscoverUnits(run, kDefaultDiscoveryWaitMs) == 0) {
        io.err << "korvel-qmt-cli: upgrade: no unit found" << std::endl;
        return kExitNoUnit;
    }
    if (session.upgrade().DoFirmwareUpgrade(true).empty()) return kExitUnitFailed;
    OperationWait wait(run.engine());
    wait.run(kDefaultOperationWaitMs);
    return PrintSummary(io, wait, kDefaultOperationWaitMs);
}

} // namespace korvel::app::cli
