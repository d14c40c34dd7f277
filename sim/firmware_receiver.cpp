/*
 * Rebuilds a firmware image from masked block requests and learns its version at the end request.
 * Block appends each block that arrives in step to image_. A refused block drops all that was
 * collected, so only block 0 can follow. End reads the version from image_ and leaves it in
 * installed_ until TakeInstalledVersion collects it.
 */
#include "firmware_receiver.h"

#include <algorithm>
#include <utility>

#include "firmware_image.h"
#include "link/packet_header.h"
#include "link/protocol.h"
#include "result_codes.h"

namespace korvel::sim {

std::optional<FirmwareBlock> UnmaskFirmwareBlock(std::span<const std::uint8_t> packet) {
    if (packet.size() < link::kPayloadOffset + link::kFirmwarePayload) return std::nullopt;
    const std::uint8_t maskLow = packet[link::kFirmwareMaskWordAt];
    const std::uint8_t maskHigh = packet[link::kFirmwareMaskWordAt + 1];
    if ((maskLow | maskHigh << 8) > link::kFirmwareMaskWordMax) return std::nullopt;
    if (packet[link::kFirmwareRandomAt] > link::kRandomByteMax ||
        packet[link::kFirmwareRandomAt + 1] > link::kRandomByteMax)
        return std::nullopt;
    const auto payload = packet.subspan(link::kPayloadOffset, link::kFirmwarePayload);
    const auto pad = payload.subspan(link::kFirmwarePadAt);
    for (std::size_t g = 0; g < link::kFirmwarePadGroups; ++g) {
        const auto group = pad.subspan(4 * g, 4);
        if (group[3] != 0 || std::any_of(group.begin(), group.begin() + 3,
                                         [](std::uint8_t b) { return b > link::kRandomByteMax; }))
            return std::nullopt;
    }
    // Starts as zeros, which is what the skipped fourth bytes keep.
    FirmwareBlock data{};
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::size_t m = i % 4;
        if (m == 3) continue; // not sent
        // For example, payload 0x5A, pad 0x0F and mask byte 0x10 give 0x45.
        data[i] = payload[i] ^ pad[i] ^ (m == 1 ? maskHigh : maskLow);
    }
    return data;
}

void FirmwareReceiver::Reset() {
    image_.clear();
    blocks_ = 0;
}

std::uint8_t FirmwareReceiver::Block(std::span<const std::uint8_t> packet) {
    const std::uint8_t number = packet[link::kFirmwareBlockNumberAt];
    if (number == 0) Reset();
    // Counts the blocks already stored, so a repeated block is out of step too, except block 0,
    // which starts afresh.
    const auto expected = static_cast<std::uint8_t>(blocks_ * link::kFirmwareBlockNumberStep);
    if (number != expected) {
        Reset(); // out of step: the upgrade has to start over from block 0
        return kResultExecutionError;
    }
    // With 29 blocks stored, a further one is refused and the image dropped.
    if (blocks_ >= kMaxFirmwareBlocks) {
        Reset();
        return kResultAddressOutOfRange;
    }
    const auto data = UnmaskFirmwareBlock(packet);
    if (!data) {
        Reset();
        return kResultPacketError;
    }
    image_.insert(image_.end(), data->begin(), data->end());
    ++blocks_;
    return kResultAcknowledge;
}

std::uint8_t FirmwareReceiver::End(std::span<const std::uint8_t> packet) {
    const auto& g = link::kUpgradeEndGuard;
    const bool guarded = packet.size() > 5 && packet[1] == 0 && packet[2] == g[0] &&
                         packet[3] == g[1] && packet[4] == 0 && packet[5] == 0;
    // An unguarded request leaves the collected blocks in place.
    if (!guarded) return kResultUnknownCommand;
    // Read before Reset, which empties image_.
    const auto version = FirmwareImageVersion(image_);
    Reset();
    if (!version) return kResultExecutionError; // nothing (whole) to run
    // Reset doesn't touch installed_, so a failed end request leaves a version not yet collected
    // in place.
    installed_ = version;
    return kResultAcknowledge;
}

std::optional<std::string> FirmwareReceiver::TakeInstalledVersion() {
    return std::exchange(installed_, std::nullopt);
}

} // namespace korvel::sim
