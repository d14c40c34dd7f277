/*
 * Brings the program to its first working state in a fixed sequence: reset the channels, reset
 * chip and images, lay out the gauges, greet, check for the firmware file, load a project named on
 * the command line, and only then arm the discovery. RunFirstShowing drives the session's engine
 * and the view in step, and the small functions before it supply layout, greeting and command
 * line. What it found is returned in StartupState.
 */
#include "operations/startup.h"

#include "operations/image_commands.h"

namespace korvel::operations {

namespace {

constexpr std::array<int, link::kMaxChannels> kFourChannelTops = {393, 412, 431, 450, 0, 0, 0, 0};
constexpr std::array<int, link::kMaxChannels> kEightChannelTops = {317, 336, 355, 374,
                                                                   393, 412, 431, 450};
constexpr int kFourChannelMemoHeight = 356;
constexpr int kEightChannelMemoHeight = 278;

} // namespace

// Only a count of exactly 4 gets the four-channel layout; every other count, 0 included, gets the
// one for eight.
GaugeLayout GaugeLayoutFor(int channelCount) {
    if (channelCount == 4) return {4, kFourChannelTops, 4, kFourChannelMemoHeight};
    return {8, kEightChannelTops, 8, kEightChannelMemoHeight};
}

std::string GreetingText(std::string_view date) {
    std::string text(kGreetingPrefix);
    text += date;
    return text;
}

// Only the first parameter is taken, as the project name; further ones are ignored.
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
    state.gaugeLayout = GaugeLayoutFor(engine.link().channelCount);
    view.applyGaugeLayout(state.gaugeLayout);

    engine.GeneralMessage(GreetingText(engine.clock().dateText()));

    // Without a fileExists callback the file counts as missing, and the message box appears.
    state.firmwareFilePresent = inputs.fileExists && inputs.fileExists(kFirmwareFileName);
    if (!state.firmwareFilePresent) {
        // No upgrade file: older units are then never offered an upgrade.
        engine.ForgetFirmwareFileVersion();
        engine.GeneralMessage(kFirmwareMissingLine);
        engine.surface().messageBox(std::string(kFirmwareMissingBox));
    }
    // A present file is read by the firmware upgrade once it exists.

    state.commandLine = ParseCommandLine(inputs.parameters);
    // Before the discovery: the units are found with the project's job ready.
    if (state.commandLine.flag && inputs.loadProject)
        inputs.loadProject(state.commandLine.projectName);

    engine.ArmPendingDiscovery();
    view.startDiscoveryTimer();
    return state;
}

} // namespace korvel::operations
