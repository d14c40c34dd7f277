/*
 * Runs the first showing of the main window as one ordered sequence over the session, the view and
 * the callbacks in StartupInputs. RunFirstShowing drives it; the small functions before it make
 * the texts, layout and parsed values it logs, applies or returns. Later steps rely on earlier
 * ones: the layout needs the channel count, and discovery is armed only after firmware and project
 * are dealt with.
 */
#include "operations/commands/startup.h"

#include "operations/commands/image_commands.h"
#include "operations/firmware/firmware_file.h"

namespace korvel::operations {

namespace {

// The four trailing zeros only fill the array, as visibleGauges is 4 in this layout. Both layouts
// end at 450 with gauges 19 apart, so the first gauge sits at 393 for four channels and at 317 for
// eight.
constexpr std::array<int, link::kMaxChannels> kFourChannelTops = {393, 412, 431, 450, 0, 0, 0, 0};
constexpr std::array<int, link::kMaxChannels> kEightChannelTops = {317, 336, 355, 374,
                                                                   393, 412, 431, 450};
constexpr int kFourChannelMemoHeight = 356;
constexpr int kEightChannelMemoHeight = 278;

} // namespace

GaugeLayout GaugeLayoutFor(int channelCount) {
    if (channelCount == 4) return {4, kFourChannelTops, 4, kFourChannelMemoHeight};
    return {8, kEightChannelTops, 8, kEightChannelMemoHeight};
}

std::string GreetingText(std::string_view date) {
    std::string text(kGreetingPrefix);
    text += date;
    return text;
}

std::string FirmwareNotUsedLine(std::string_view reason) {
    return "File of \"" + std::string(kFirmwareFileName) + "\" not used: " + std::string(reason) +
           "; no unit will be upgraded.";
}

std::string UseFirmwareFile(Session& session, std::span<const std::uint8_t> file) {
    FirmwareLoad load = LoadFirmwareFile(file);
    if (!load.valid()) {
        // File and version are dropped together, so nothing from an earlier valid file stays
        // behind to offer an upgrade that has no file.
        session.upgrade().SetFirmware(std::nullopt);
        session.engine().ForgetFirmwareFileVersion();
        return FirmwareNotUsedLine(load.reason);
    }
    // The version has to be read before the next line moves the firmware out of load.
    session.engine().SetFirmwareFileVersion(load.firmware->version);
    session.upgrade().SetFirmware(std::move(load.firmware));
    return {};
}

CommandLine ParseCommandLine(const std::vector<std::string>& parameters) {
    if (parameters.empty()) return {};
    return {true, parameters.front()};
}

StartupState RunFirstShowing(Session& session, StartupView& view, const StartupInputs& inputs) {
    Engine& engine = session.engine();
    StartupState state;
    state.programDirectory = inputs.programDirectory;
    view.selectFirstSettingsPage();
    engine.PlainLine("");

    engine.ResetChannels();

    view.hideNvmTab();
    if (inputs.loadLogConfiguration) inputs.loadLogConfiguration();
    view.resetChipState(ResetChipAndImages(session, inputs.initialFamily));

    engine.PrepareStartupDiscovery();
    // Valid only after PrepareStartupDiscovery, which settles channelCount.
    state.gaugeLayout = GaugeLayoutFor(engine.link().channelCount);
    view.applyGaugeLayout(state.gaugeLayout);

    engine.GeneralMessage(GreetingText(engine.clock().dateText()));

    const std::string firmwarePath =
        inputs.firmwarePath.empty() ? std::string(kFirmwareFileName) : inputs.firmwarePath;
    // A missing fileExists callback counts as a missing file.
    state.firmwareFilePresent = inputs.fileExists && inputs.fileExists(firmwarePath);
    if (!state.firmwareFilePresent) {
        // No upgrade file: older units are then never offered an upgrade.
        engine.ForgetFirmwareFileVersion();
        engine.GeneralMessage(kFirmwareMissingLine);
        // Not modal: the discovery, and an unattended start, go on.
        engine.surface().notice(std::string(kFirmwareMissingBox));
    } else if (inputs.readFile) {
        // The limit spares reading an oversized file whole. A read error and a rejected content
        // both end as one log line, and the start goes on; an empty string means the file was
        // accepted.
        const FileRead read = inputs.readFile(firmwarePath, link::firmware_file::kMaxFileSize);
        const std::string refused = read.error.empty()
                                        ? UseFirmwareFile(session, read.bytes)
                                        : FirmwareNotUsedLine("it cannot be read: " + read.error);
        if (!refused.empty()) engine.GeneralMessage(refused);
    }

    state.commandLine = ParseCommandLine(inputs.parameters);
    // Before the discovery: the units are found with the project's job ready.
    if (state.commandLine.flag && inputs.loadProject)
        inputs.loadProject(state.commandLine.projectName);

    engine.ArmPendingDiscovery();
    view.startDiscoveryTimer();
    return state;
}

} // namespace korvel::operations
