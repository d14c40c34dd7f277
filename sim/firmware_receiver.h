#pragma once
// The unit's side of a firmware upgrade: it takes the masked blocks in
// order, undoes the masking, and on the end request runs what came. Pure.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/request_layout.h"

namespace korvel::sim {

using FirmwareBlock = std::array<std::uint8_t, link::kFirmwareBlockData>;

// The block's data as the unit recovers it from a block request (the whole
// packet): data byte 4i + m is payload byte 4i + m XOR pad byte 4i + m XOR
// the low byte of R (m = 0, 2) or its high byte (m = 1); the fourth bytes are
// not sent and come out 0. nullopt when the request breaks the layout: R
// above 0xFFF4, a random byte above 254, a pad group without its zero byte.
std::optional<FirmwareBlock> UnmaskFirmwareBlock(std::span<const std::uint8_t> packet);

class FirmwareReceiver {
public:
    // A block request whose CRC and length matched: the result code. Block 0
    // starts a new upgrade; any other block must be the next in order.
    std::uint8_t Block(std::span<const std::uint8_t> packet);
    // The end request: 0x06 when the guard holds and the blocks received make
    // up a firmware that names its version; the unit then runs it.
    std::uint8_t End(std::span<const std::uint8_t> packet);

    // The version of the firmware the last good end request installed, once.
    std::optional<std::string> TakeInstalledVersion();
    std::size_t blocksReceived() const { return blocks_; }

private:
    void Reset();

    std::vector<std::uint8_t> image_;
    std::size_t blocks_ = 0;
    std::optional<std::string> installed_;
};

} // namespace korvel::sim
