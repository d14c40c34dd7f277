/*
 * Upgrades the units' firmware, driven by their replies. StartUpgrade marks the channel busy and
 * sends block 0; each successful reply makes HandleUpgradeReply send the next block, and after the
 * last one the end request. The channel finishes once that request has gone out, or fails at the
 * first refused block. Progress is kept per channel in the engine, so several channels can run
 * side by side from the one loaded firmware. The flags for older units only help to choose the
 * channels that the menu command starts.
 */
#include "operations/firmware_upgrade.h"

#include <algorithm>

#include "link/request_encoders.h"
#include "operations/operation_codes.h"
#include "operations/operation_starters.h"
#include "operations/result_codes.h"
#include "operations/startup.h"

namespace korvel::operations {

namespace {

// The format must contain "%d", as replace throws when find has no match. Channels count from 0
// but are shown from 1, so channel 0 prints as 1.
std::string WithChannel(std::string_view format, int c) {
    std::string line(format);
    line.replace(line.find("%d"), 2, std::to_string(c + 1));
    return line;
}

bool ValidChannel(int c) {
    return c >= 0 && c < static_cast<int>(link::kMaxChannels);
}

} // namespace

std::string UpgradeCompletedLine(int c) {
    return WithChannel(kUpgradeCompletedFormat, c);
}

std::string UpgradeFailedLine(int c) {
    return WithChannel(kUpgradeFailedFormat, c);
}

std::vector<int> ChannelsToUpgrade(std::span<const bool> connected,
                                   std::span<const bool> olderOnOpenPort,
                                   std::size_t channelCount) {
    std::vector<int> channels;
    // The shortest of the three limits applies, so neither span is read past its end. With
    // connected {1,0,0}, older {0,0,1} and a count of 2, only channel 0 is returned.
    const std::size_t n = std::min({channelCount, connected.size(), olderOnOpenPort.size()});
    for (std::size_t c = 0; c < n; ++c)
        if (connected[c] || olderOnOpenPort[c]) channels.push_back(static_cast<int>(c));
    return channels;
}

FirmwareUpgrade::FirmwareUpgrade(Engine& engine, RandomSource& random)
    : engine_(engine), random_(random), subscription_(engine.Observe(*this)) {}

void FirmwareUpgrade::NoteOlderUnit(int c) {
    if (ValidChannel(c)) olderUnit_[static_cast<std::size_t>(c)] = true;
}

// Only a channel that is gone loses its flag; other outcomes leave it, so an older unit that is
// not connected can still be chosen.
void FirmwareUpgrade::channelSettled(int c, ChannelOutcome outcome) {
    if (outcome == ChannelOutcome::Gone && ValidChannel(c))
        olderUnit_[static_cast<std::size_t>(c)] = false;
}

std::vector<int> FirmwareUpgrade::ChannelsHoldingUnits() const {
    std::array<bool, link::kMaxChannels> connected{};
    std::array<bool, link::kMaxChannels> older{};
    for (std::size_t c = 0; c < link::kMaxChannels; ++c) {
        connected[c] = engine_.channel(static_cast<int>(c)).link.connected;
        // An older unit counts only while its port is open, since the upgrade has to be sent
        // through it.
        older[c] = olderUnit_[c] && engine_.ports().isOpen(static_cast<int>(c));
    }
    return ChannelsToUpgrade(connected, older, engine_.link().channelCount);
}

bool FirmwareUpgrade::StartUpgrade(int c) {
    // Refuses before any channel state is touched.
    if (!firmware_ || !ValidChannel(c)) return false;
    ChannelState ch = engine_.channel(c);
    ch.link.connected = true;
    // upgradeActive compares against this code; without it the replies to the blocks would be
    // ignored.
    ch.operation.currentOperation = CodeValue(OperationCode::FirmwareUpgrade);
    // Busy, block 0 of blockCount, watchdog armed, bar blue at 2 of blockCount.
    ArmOperation(engine_, c, 0, firmware_->blockCount());
    engine_.GeneralMessage(kUpgradeStartLine);
    SendFirmwareBlock(0, c);
    return true;
}

bool FirmwareUpgrade::SendFirmwareBlock(std::uint16_t block, int c) {
    if (!firmware_ || !ValidChannel(c)) return false;
    link::FirmwareBlockRandom random;
    // The + 1 makes the maximum itself a possible mask word. Mask, header and padding are drawn
    // anew on each call, so a block sent twice need not look the same.
    random.maskWord = static_cast<std::uint16_t>(random_.Word() % (link::kFirmwareMaskWordMax + 1));
    for (auto& b : random.headerBytes)
        b = random_.Byte();
    for (auto& b : random.padBytes)
        b = random_.Byte();
    return engine_.sender(c).FirmwareBlock(firmware_->data, block, random);
}

bool FirmwareUpgrade::SendUpgradeEnd(int c) {
    if (!ValidChannel(c)) return false;
    return engine_.sender(c).UpgradeEnd();
}

bool FirmwareUpgrade::upgradeActive(int c) const {
    if (!ValidChannel(c)) return false;
    const ChannelOperation& op = engine_.channel(c).operation;
    // Both conditions are needed: a busy channel may be running another operation, and the code
    // alone does not show that the upgrade is still running.
    return op.busy && op.currentOperation == CodeValue(OperationCode::FirmwareUpgrade);
}

void FirmwareUpgrade::Fail(int c, std::uint8_t result) {
    engine_.ReportResult(result, c);
    engine_.GeneralMessage(UpgradeFailedLine(c));
}

void FirmwareUpgrade::HandleUpgradeReply(int c, std::uint8_t result) {
    // A reply that arrives after the upgrade has ended must not advance the block index or send
    // anything.
    if (!upgradeActive(c)) return;
    // A block the unit did not take must not be followed by the next one:
    // the unit would be left with a firmware that has a hole in it.
    if (!IsSuccess(result)) {
        Fail(c, result);
        return;
    }
    ChannelState ch = engine_.channel(c);
    // The gauge is changed in a local value and handed back through SetGauge; it moves one step
    // per accepted block.
    GaugeState g = engine_.gauge(c);
    ++g.position;
    engine_.SetGauge(c, g);
    // The index now names the next block. With a blockCount of 3, the replies to blocks 0 and 1
    // send blocks 1 and 2, and the reply to block 2 leads to the end request.
    ++ch.operation.blockIndex;
    if (ch.operation.blockIndex < ch.operation.blockCount) {
        SendFirmwareBlock(ch.operation.blockIndex, c);
        return;
    }
    // Even with every block accepted, the upgrade counts as failed if this request cannot be
    // written.
    if (!SendUpgradeEnd(c)) {
        engine_.ChannelMessage(kUpgradeEndNotSentLine, c);
        const std::string line = UpgradeFailedLine(c);
        engine_.FinishOperation(c, true, kUpgradeEndNotSentLine);
        engine_.GeneralMessage(line);
        return;
    }
    const std::string line = UpgradeCompletedLine(c);
    engine_.GeneralMessage(line);
    engine_.FinishOperation(c, false, line);
}

std::vector<int> FirmwareUpgrade::DoFirmwareUpgrade(bool fileExists) {
    if (!fileExists) {
        // Dropping the firmware makes StartUpgrade return false until another one is set.
        firmware_.reset();
        engine_.ForgetFirmwareFileVersion();
        engine_.surface().messageBox(std::string(kFirmwareMissingBox));
        return {};
    }
    const std::vector<int> channels = ChannelsHoldingUnits();
    // Missing firmware and a lack of units both lead to the same box.
    if (!firmware_ || channels.empty()) {
        engine_.surface().messageBox(std::string(kNoDeviceConnectedBox));
        return {};
    }
    for (int c : channels) {
        // Cleared before block 0 goes out, so that the reset cannot discard part of the reply to
        // it.
        engine_.channel(c).link.rxCount = 0;
        StartUpgrade(c);
    }
    return channels;
}

} // namespace korvel::operations
