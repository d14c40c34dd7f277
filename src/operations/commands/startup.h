#pragma once
// The first showing of the main window: the order of its steps and the values
// they produce, free of Qt so that the order can be tested. The window supplies
// what only it can do through StartupView and applies the gauge layout.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chips/family_setup.h"
#include "link/protocol.h"
#include "operations/application_state.h"
#include "operations/engine/engine.h"
#include "operations/session.h"

namespace korvel::operations {

inline constexpr std::string_view kGreetingPrefix = "Hello Korvel200QMT User! ------ ";
inline constexpr std::string_view kFirmwareFileName = "KorvelQMT.FWR";
inline constexpr std::string_view kFirmwareMissingLine = "File of \"KorvelQMT.FWR\" not Found!";
inline constexpr std::string_view kFirmwareMissingBox = "文件\"KorvelQMT.FWR\"没有找到，请确认！";

// A firmware file that is there but cannot be used: the line says why.
// "File of "KorvelQMT.FWR" not used: REASON; no unit will be upgraded."
std::string FirmwareNotUsedLine(std::string_view reason);

// A firmware file's bytes, loaded for the run: a valid file is kept for the
// upgrades, and its version goes to discovery's identity check so that a
// unit reporting an older one is upgraded at once. An invalid file is not
// used at all (the units then connect as they are, none is left unconnected
// for a file it cannot get): the returned line says why. Empty for a valid
// file.
std::string UseFirmwareFile(Session& session, std::span<const std::uint8_t> file);

// Where the per-channel gauges sit and how tall the information panel is, for
// 4 or 8 channels. Tops are in the pixels of the "Chip Setting" page.
struct GaugeLayout {
    int channelCount = 8;
    std::array<int, link::kMaxChannels> gaugeTops{};
    int visibleGauges = 8; // Gauge1 .. GaugeN shown, the rest hidden
    int infoMemoHeight = 278;
    bool operator==(const GaugeLayout&) const = default;
};

// The layout for a channel count fixed at start-up (4 or 8; anything but 4
// gets the 8-channel layout).
GaugeLayout GaugeLayoutFor(int channelCount);

// "Hello Korvel200QMT User! ------ " followed by the date text.
std::string GreetingText(std::string_view date);

struct CommandLine {
    bool flag = false;       // started with at least one parameter
    std::string projectName; // the first parameter
};
// The parameters after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& parameters);

// The steps of the first showing that only the window can carry out.
class StartupView {
public:
    virtual ~StartupView() = default;
    virtual void selectFirstSettingsPage() = 0;
    virtual void hideNvmTab() = 0;
    // The window's share of the chip state reset, after the state itself was
    // reset: caption, model field placeholder, controls, hex grid headers.
    virtual void resetChipState(const chips::ChipStartupState& reset) = 0;
    virtual void applyGaugeLayout(const GaugeLayout& layout) = 0;
    // Arms the one-shot timer that runs the pending discovery.
    virtual void startDiscoveryTimer() = 0;
};

// A whole file as read by the shell, or why it could not be read.
struct FileRead {
    std::vector<std::uint8_t> bytes;
    std::string error; // empty when read
};

struct StartupInputs {
    std::string programDirectory;        // with a trailing separator
    std::vector<std::string> parameters; // command-line parameters after the program name
    // The firmware file to read (see FirmwareFilePath); empty: the current
    // folder's.
    std::string firmwarePath;
    // The family the chip state reset leaves (window caption, chip selection list).
    chips::ChipFamily initialFamily = chips::ChipFamily::CPT;
    // Whether a file exists, the name taken relative to the current directory.
    std::function<bool(std::string_view)> fileExists;
    // Reads a file, the name as for fileExists. Nothing longer than `limit`
    // bytes is needed whole: the reader may stop one byte past it.
    std::function<FileRead(std::string_view name, std::size_t limit)> readFile;
    // Loads the log configuration and starts the run's log files.
    std::function<void()> loadLogConfiguration;
    // Loads the project named as the first parameter, reporting only in the
    // information panel; the window's, as only it shows the settings loaded.
    std::function<void(const std::string&)> loadProject;
};

// What the first showing leaves for the rest of the program.
struct StartupState {
    std::string programDirectory;
    bool firmwareFilePresent = false;
    CommandLine commandLine;
    GaugeLayout gaugeLayout;
};

// Runs the first showing, in order: program directory, first settings page,
// the empty first line, channel reset, NVM tab hidden, chip state reset, port
// list and channel count with its gauge layout, greeting, firmware file (the
// missing line and box, or the file loaded), command line (its project loaded), discovery pending
// with its timer armed.
StartupState RunFirstShowing(Session& session, StartupView& view, const StartupInputs& inputs);

} // namespace korvel::operations
