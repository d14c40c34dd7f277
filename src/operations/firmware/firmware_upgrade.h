#pragma once
// Upgrading the units' own firmware from the file loaded at start-up: the
// firmware goes block by block, each block masked afresh and acknowledged
// by the unit before the next one, then the end request lets the unit run
// the new firmware.
//
// How the session plugs it in (one FirmwareUpgrade for the run, beside the
// engine):
//   start-up:   SetFirmware(LoadFirmwareFile(bytes).firmware) when the file
//               is there, and give the engine the firmware's version for the
//               identity check (nothing when the file is missing or invalid)
//   engine:     setFirmwareUpgrader(std::make_unique<OlderUnitUpgrader>(upgrade))
//               so that discovery upgrades a unit that reports an older version
//   replies:    currentOperation 160 -> HandleUpgradeReply(c, reply.result)
//   discovery and the off-line start: ForgetOlderUnits() before the ports
//               are reopened
//   menu "Do Firmware Upgrade": DoFirmwareUpgrade(file exists now)

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/protocol.h"
#include "operations/engine/engine.h"
#include "operations/engine/engine_events.h"
#include "operations/engine/random_source.h"
#include "operations/firmware/firmware_file.h"

namespace korvel::operations {

inline constexpr std::string_view kUpgradeStartLine = "开始升级编程器固件......";
// "%d" is the channel number, channel + 1.
inline constexpr std::string_view kUpgradeCompletedFormat = "Firmware %d Upgrade Completed!";
inline constexpr std::string_view kUpgradeFailedFormat = "Firmware %d Upgrade Failed!";
inline constexpr std::string_view kNoDeviceConnectedBox = "No Device is Connected!";
// The end request did not go out: the unit still runs its old firmware.
inline constexpr std::string_view kUpgradeEndNotSentLine =
    "The upgrade end request could not be sent.";
// The detail of a refused end request, after the code's message.
inline constexpr std::string_view kUpgradeEndRefusedDetail = "the unit refused the upgrade end";
// The end request is out: the unit restarts and is asked who it is.
inline constexpr std::string_view kUpgradeRestartLine =
    "The unit restarts with the new firmware: identifying it again......";
// The verdicts of that identification when it fails.
inline constexpr std::string_view kUpgradeNotBackText = "did not come back after the upgrade";
// "%s" is the version the unit reports ("V1.06"), or "no version".
inline constexpr std::string_view kUpgradeStillReportsFormat = "still reports %s after the upgrade";
// How long an answer to the end request is waited for before the unit is
// taken to be restarting (the units need not answer it at all).
inline constexpr std::uint16_t kUpgradeEndAnswerTicks = 50; // 10 ms ticks
// How long a restarting unit is given per identify request, and how many are sent.
inline constexpr std::uint16_t kRestartIdentifyTicks = 100; // 10 ms ticks
inline constexpr int kRestartIdentifyTries = 6;

// "Firmware N Upgrade Completed!" / "Firmware N Upgrade Failed!" for channel c.
std::string UpgradeCompletedLine(int c);
std::string UpgradeFailedLine(int c);

// The version token of an identity text: the first "V" after a space, up to
// a space or comma, at most 8 characters; empty when there is none.
std::string VersionTokenOf(std::string_view identity);

// The channels "Do Firmware Upgrade" starts: below `channelCount`, each
// channel that holds a unit (connected, or found with an older firmware on
// an open port), once, in channel order.
std::vector<int> ChannelsToUpgrade(std::span<const bool> connected,
                                   std::span<const bool> olderOnOpenPort, std::size_t channelCount);

class FirmwareUpgrade final : private EngineObserver {
public:
    FirmwareUpgrade(Engine& engine, RandomSource& random);
    FirmwareUpgrade(const FirmwareUpgrade&) = delete;
    FirmwareUpgrade& operator=(const FirmwareUpgrade&) = delete;

    // The firmware loaded at start-up; none when the file is missing or invalid.
    void SetFirmware(std::optional<LoadedFirmware> firmware) { firmware_ = std::move(firmware); }
    bool firmwareValid() const { return firmware_.has_value(); }
    const LoadedFirmware* firmware() const { return firmware_ ? &*firmware_ : nullptr; }

    // Discovery found a unit with an older firmware on channel c (the seam
    // calls this before StartUpgrade). Forgotten when the port hangs up, or
    // all at once when discovery or the off-line start reopen the ports.
    void NoteOlderUnit(int c);
    void ForgetOlderUnits() { olderUnit_.fill(false); }
    // The channels holding a unit now, as "Do Firmware Upgrade" starts them.
    std::vector<int> ChannelsHoldingUnits() const;

    // Starts channel c's upgrade: connected, busy in step 160, bar at 2 of
    // the block count, block 0 sent. False (nothing done) without firmware.
    bool StartUpgrade(int c);
    // Build and send the two requests; each returns the port's write result.
    bool SendFirmwareBlock(std::uint16_t block, int c);
    bool SendUpgradeEnd(int c);
    // The unit's reply to the block in flight (`result` as the frame check
    // gave it). An acknowledgement sends the next block, or after the last
    // one the end request; anything else ends the channel's upgrade as
    // failed with the result's message. The units restart on the end request
    // without having to answer it: an answer with a failure code fails the
    // unit, and the upgrade is good ("Firmware N Upgrade Completed!") only
    // once the restarted unit answers the identify request with the file's
    // version (a unit that says nothing or still reports the old version
    // fails).
    void HandleUpgradeReply(int c, std::uint8_t result);
    bool upgradeActive(int c) const;

    // Discovery found a unit with an older firmware on channel c: upgraded
    // at once; when it is the unit being identified after its upgrade, the
    // upgrade failed instead.
    void OlderUnitFound(int c);

    // The menu command "Do Firmware Upgrade". `fileExists`: whether the
    // firmware file is in the working folder now. Returns the channels
    // started (none when a box said why not).
    std::vector<int> DoFirmwareUpgrade(bool fileExists);

private:
    void channelSettled(int c, ChannelOutcome outcome) override;
    void operationFinished(int c, bool failed) override;
    void Fail(int c, std::uint8_t result, std::string_view detail = {});
    void IdentifyAfterRestart(int c);
    void EndVerification(int c, bool failed, const std::string& why);

    Engine& engine_;
    RandomSource& random_;
    std::optional<LoadedFirmware> firmware_;
    std::array<bool, link::kMaxChannels> olderUnit_{};
    // Channels whose restarted unit is being identified, and the identify
    // requests sent so far.
    std::array<bool, link::kMaxChannels> verifying_{};
    // Channels whose upgrade runs; an end that this class did not make (the
    // watchdog, a hang-up, Stop) still says that the upgrade failed.
    std::array<bool, link::kMaxChannels> upgrading_{};
    bool finishingItself_ = false;
    std::array<int, link::kMaxChannels> identifyTries_{};
    Engine::Subscription subscription_;
};

// The engine's seam for discovery: a unit that reports an older version is
// upgraded at once; without a valid file it stays unconnected.
class OlderUnitUpgrader final : public FirmwareUpgrader {
public:
    explicit OlderUnitUpgrader(FirmwareUpgrade& upgrade) : upgrade_(upgrade) {}
    void upgradeOlderUnit(int c) override { upgrade_.OlderUnitFound(c); }

private:
    FirmwareUpgrade& upgrade_;
};

} // namespace korvel::operations
