/*
 * Runs a firmware upgrade from the command line in one pass: options, firmware file, discovery,
 * upgrade, wait, summary. The session behind `run` carries the state from step to step, so the
 * firmware is set on it before the units are sought. A refused option or a firmware file that
 * cannot be read ends the command before discovery opens a port.
 */
#include "app/cli/upgrade_command.h"

#include "app/cli/cli_session.h"
#include "app/cli/discover_command.h"
#include "app/cli/firmware_option.h"
#include "app/cli/operation_command.h"
#include "app/cli/operation_wait.h"
#include "app/cli/run_summary.h"
#include "app/cli/unit_discovery.h"
#include "images/file_io.h"
#include "images/sha256.h"
#include "operations/commands/startup.h"

namespace korvel::app::cli {

int RunUpgradeCommand(const CliArguments& arguments, CliSession& run) {
    CliIo& io = run.io();
    int expected = 0;
    if (const auto usage = CheckRunOptions(arguments, io, expected)) return *usage;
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
    // The move empties `read.firmware`, so the version text has to be taken before this call.
    session.upgrade().SetFirmware(std::move(read.firmware));
    io.out << "Firmware file: " << path << (version.empty() ? "" : ", version " + version)
           << std::endl;
    // A second read of the file, for its digest alone; if it fails the job records an empty digest
    // and the upgrade goes on.
    const images::FileReadResult bytes =
        images::ReadWholeFile(path, link::firmware_file::kMaxFileSize);
    run.summary().setJob(
        {{}, path, bytes.ok ? images::HexDigest(images::Sha256Of(bytes.bytes)) : std::string()});

    // Discovery compares no version here: every unit connects, and every one
    // found is then upgraded once, whatever it runs now.
    const int found = DiscoverUnits(run, kDefaultDiscoveryWaitMs);
    // Tested before the count, so an interrupted discovery that found nothing is not reported as
    // "no unit found".
    if (run.signalStatus() != 0) return SummariseRun(run, nullptr);
    if (found == 0) {
        SummariseRun(run, nullptr);
        io.err << "korvel-qmt-cli: upgrade: no unit found" << std::endl;
        return kExitNoUnit;
    }
    // An `expected` of 0 sets no minimum.
    if (expected != 0 && !EnoughUnits(run, expected)) {
        SummariseRun(run, nullptr);
        return kExitNoUnit;
    }
    if (session.upgrade().DoFirmwareUpgrade(true).empty()) return kExitUnitFailed;
    // Each unit's verdict comes once it has restarted and told its version.
    OperationWait wait(run.engine());
    wait.run(kDefaultOperationWaitMs);
    if (run.signalStatus() == 0) wait.cutOff(kDefaultOperationWaitMs);
    return SummariseRun(run, &wait);
}

} // namespace korvel::app::cli
