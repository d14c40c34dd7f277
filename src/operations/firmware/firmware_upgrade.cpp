#include "operations/firmware/firmware_upgrade.h"

#include <algorithm>

#include "link/identity.h"
#include "link/request_encoders.h"
#include "operations/commands/startup.h"
#include "operations/engine/operation_codes.h"
#include "operations/engine/result_codes.h"
#include "operations/steps/operation_starters.h"

namespace korvel::operations {

namespace {

std::string WithChannel(std::string_view format, int c) {
    std::string line(format);
    line.replace(line.find("%d"), 2, std::to_string(c + 1));
    return line;
}

bool ValidChannel(int c) {
    return c >= 0 && c < static_cast<int>(link::kMaxChannels);
}

std::string StillReportsText(const std::string& version) {
    std::string text(kUpgradeStillReportsFormat);
    text.replace(text.find("%s"), 2, version.empty() ? "no version" : version);
    return text;
}

} // namespace

std::string VersionTokenOf(std::string_view identity) {
    for (std::size_t i = 1; i < identity.size(); ++i) {
        if (identity[i] != 'V' || identity[i - 1] != ' ') continue;
        std::size_t n = 0;
        while (i + n < identity.size() && n < link::kVersionTokenMax && identity[i + n] != ' ' &&
               identity[i + n] != ',')
            ++n;
        return std::string(identity.substr(i, n));
    }
    return {};
}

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

void FirmwareUpgrade::channelSettled(int c, ChannelOutcome outcome) {
    if (!ValidChannel(c)) return;
    const auto i = static_cast<std::size_t>(c);
    if (outcome == ChannelOutcome::Gone) olderUnit_[i] = false;
    if (!verifying_[i] || !firmware_) return;
    switch (outcome) {
    case ChannelOutcome::Connected: {
        const std::string version = VersionTokenOf(engine_.channel(c).operation.unit);
        if (version == firmware_->versionText()) {
            olderUnit_[i] = false;
            EndVerification(c, false, UpgradeCompletedLine(c));
        } else {
            EndVerification(c, true, StillReportsText(version));
        }
        break;
    }
    case ChannelOutcome::Silent:
        if (identifyTries_[i] < kRestartIdentifyTries)
            IdentifyAfterRestart(c);
        else
            EndVerification(c, true, std::string(kUpgradeNotBackText));
        break;
    case ChannelOutcome::Rejected: // a later frame may still be its identity
    case ChannelOutcome::Gone:     // the hang-up has ended the operation already
        break;
    }
}

void FirmwareUpgrade::operationFinished(int c, bool failed) {
    if (!ValidChannel(c) || !upgrading_[static_cast<std::size_t>(c)]) return;
    upgrading_[static_cast<std::size_t>(c)] = false;
    // Stopped, hung up or timed out while the restarted unit was being asked.
    if (verifying_[static_cast<std::size_t>(c)]) {
        verifying_[static_cast<std::size_t>(c)] = false;
        engine_.HoldWatchdog(c, false);
    }
    if (failed && !finishingItself_) engine_.GeneralMessage(UpgradeFailedLine(c));
}

void FirmwareUpgrade::OlderUnitFound(int c) {
    if (!ValidChannel(c)) return;
    if (verifying_[static_cast<std::size_t>(c)]) {
        // The identity the link has just refused as older is still in its buffer.
        const link::ChannelLink& ch = engine_.link().channels[static_cast<std::size_t>(c)];
        link::IdentityText text{};
        std::copy(link::kIdentityPrefix.begin(), link::kIdentityPrefix.end(), text.begin());
        link::CheckIdentity(std::span(ch.packetBuffer.data(), ch.packetLength), text,
                            link::kIdentityTextOffset, {});
        NoteOlderUnit(c);
        EndVerification(c, true, StillReportsText(VersionTokenOf(text.data())));
        return;
    }
    NoteOlderUnit(c);
    StartUpgrade(c);
}

void FirmwareUpgrade::IdentifyAfterRestart(int c) {
    const auto i = static_cast<std::size_t>(c);
    if (identifyTries_[i] == 0) engine_.ChannelMessage(kUpgradeRestartLine, c);
    ++identifyTries_[i];
    engine_.SetConnected(c, false); // its identity reply goes to the identity check
    engine_.sender(c).Identify();
    engine_.AwaitIdentity(c, kRestartIdentifyTicks);
}

void FirmwareUpgrade::EndVerification(int c, bool failed, const std::string& why) {
    verifying_[static_cast<std::size_t>(c)] = false;
    engine_.HoldWatchdog(c, false);
    finishingItself_ = true;
    if (failed) {
        engine_.ChannelMessage(why, c);
        engine_.FinishOperation(c, true, why);
        engine_.GeneralMessage(UpgradeFailedLine(c));
    } else {
        engine_.GeneralMessage(why);
        engine_.FinishOperation(c, false, why);
    }
    finishingItself_ = false;
}

std::vector<int> FirmwareUpgrade::ChannelsHoldingUnits() const {
    std::array<bool, link::kMaxChannels> connected{};
    std::array<bool, link::kMaxChannels> older{};
    for (std::size_t c = 0; c < link::kMaxChannels; ++c) {
        connected[c] = engine_.channel(static_cast<int>(c)).link.connected;
        older[c] = olderUnit_[c] && engine_.ports().isOpen(static_cast<int>(c));
    }
    return ChannelsToUpgrade(connected, older, engine_.link().channelCount);
}

bool FirmwareUpgrade::StartUpgrade(int c) {
    if (!firmware_ || !ValidChannel(c)) return false;
    engine_.SetConnected(c, true);
    engine_.SetStep(c, CodeValue(OperationCode::FirmwareUpgrade));
    // Busy, block 0 of blockCount, watchdog armed, bar blue at 2 of blockCount.
    upgrading_[static_cast<std::size_t>(c)] = true;
    engine_.ArmStep(c, 0, firmware_->blockCount());
    engine_.GeneralMessage(kUpgradeStartLine);
    SendFirmwareBlock(0, c);
    return true;
}

bool FirmwareUpgrade::SendFirmwareBlock(std::uint16_t block, int c) {
    if (!firmware_ || !ValidChannel(c)) return false;
    link::FirmwareBlockRandom random;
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
    return op.busy && op.currentOperation == CodeValue(OperationCode::FirmwareUpgrade);
}

void FirmwareUpgrade::Fail(int c, std::uint8_t result, std::string_view detail) {
    finishingItself_ = true;
    engine_.ReportResult(result, c, detail);
    finishingItself_ = false;
    engine_.GeneralMessage(UpgradeFailedLine(c));
}

void FirmwareUpgrade::HandleUpgradeReply(int c, std::uint8_t result) {
    if (!upgradeActive(c)) return;
    const auto i = static_cast<std::size_t>(c);
    if (verifying_[i]) {
        // Only an answer to the end request can come here, before the first
        // identify goes out. The units need not give one: a refusal fails the
        // unit, an acknowledgement only ends the wait for it sooner. A reply
        // the line damaged is no verdict; the identify after restart is.
        if (identifyTries_[i] != 0 || result == link::kStatusCrcMismatch) return;
        if (IsSuccess(result)) {
            IdentifyAfterRestart(c);
            return;
        }
        verifying_[i] = false;
        engine_.HoldWatchdog(c, false);
        Fail(c, result, kUpgradeEndRefusedDetail);
        return;
    }
    // A block the unit did not take must not be followed by the next one:
    // the unit would be left with a firmware that has a hole in it.
    if (!IsSuccess(result)) {
        Fail(c, result);
        return;
    }
    GaugeState g = engine_.gauge(c);
    ++g.position;
    engine_.SetGauge(c, g);
    const ChannelOperation& op = engine_.channel(c).operation;
    engine_.SetBlockIndex(c, static_cast<std::uint16_t>(op.blockIndex + 1));
    if (op.blockIndex < op.blockCount) {
        SendFirmwareBlock(op.blockIndex, c);
        return;
    }
    if (!SendUpgradeEnd(c)) {
        engine_.ChannelMessage(kUpgradeEndNotSentLine, c);
        const std::string line = UpgradeFailedLine(c);
        finishingItself_ = true;
        engine_.FinishOperation(c, true, kUpgradeEndNotSentLine);
        finishingItself_ = false;
        engine_.GeneralMessage(line);
        return;
    }
    // The unit restarts on the end request, as a rule without answering it.
    // Whether it runs the new firmware is what it answers once it has
    // restarted; a refusal of the end request may come first. The watchdog
    // waits meanwhile; the identity wait watches the unit, for the answer's
    // time only: noise of a restarting unit does not stretch it.
    engine_.HoldWatchdog(c, true);
    verifying_[i] = true;
    identifyTries_[i] = 0;
    engine_.AwaitIdentity(c, kUpgradeEndAnswerTicks, Engine::IdentityWait::Fixed);
}

std::vector<int> FirmwareUpgrade::DoFirmwareUpgrade(bool fileExists) {
    if (!fileExists) {
        firmware_.reset();
        engine_.ForgetFirmwareFileVersion();
        engine_.surface().messageBox(std::string(kFirmwareMissingBox));
        return {};
    }
    const std::vector<int> channels = ChannelsHoldingUnits();
    if (!firmware_ || channels.empty()) {
        engine_.surface().messageBox(std::string(kNoDeviceConnectedBox));
        return {};
    }
    for (int c : channels) {
        engine_.ClearReceived(c);
        StartUpgrade(c);
    }
    return channels;
}

} // namespace korvel::operations
