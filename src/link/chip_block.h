#pragma once
// The 64-byte chip block most requests carry (and the setup block holds at
// its offset 4): one struct, written and read by one pair of functions that
// the program, the simulator and the tests share. Offsets are in
// request_layout.h.

#include <cstdint>
#include <span>

#include "link/request_layout.h"

namespace korvel::link {

struct ChipBlock {
    std::uint8_t programmerModelCode = 0;
    std::uint8_t familyCode = 0;
    std::uint8_t modelIndex = 0;
    std::uint8_t randomByte = 0; // 0..254, drawn for every block
    std::uint8_t autoDetect = 0;
    std::uint16_t reservedWord = 0;
    std::uint16_t setupRandom = 0; // 0 outside the setup block
    std::uint32_t flashBytes = 0;  // see FlashBytesField
    std::uint16_t flashSizeKB = 0;
    std::uint16_t pageCount = 0;
    std::uint16_t pageSize = 0;
    std::uint16_t nvmSize = 0;
    std::uint32_t nvmStart = 0; // travels in two halves, at 30 (low) and 46 (high)
    std::uint8_t modeFlags = 0;
    std::uint8_t levelFlags = 0;
    std::uint8_t signalFlags = 0;
    std::uint8_t memoryFlags = 0;
    std::uint8_t checkFlags = 0;
    std::uint8_t familyFlags = 0;
    std::uint32_t flashStart = 0;
    std::uint8_t powerUpDelay = 0;
    std::uint8_t powerDownDelay = 0;
    std::uint8_t insertDelay = 0;
    std::uint8_t removeDelay = 0;
    std::uint16_t flashCrc = 0;
    std::uint16_t flashAcc = 0;
    std::uint16_t nvmCrc = 0;
    std::uint16_t nvmAcc = 0;
    std::uint16_t spareChecksum1 = 0;
    std::uint16_t spareChecksum2 = 0;
    std::uint8_t optionDataLength = 0;
    std::uint16_t runShutTime = 0;
    bool operator==(const ChipBlock&) const = default;
};

// The units take the flash size as (KiB * 4, kept to 16 bits) * 256.
constexpr std::uint32_t FlashBytesField(std::uint16_t flashSizeKB) {
    return std::uint32_t{static_cast<std::uint16_t>(flashSizeKB * 4u)} * 256u;
}

// Writes all 64 bytes: the fields, the fixed bytes (28 is 0, 29 is 1) and
// zeros where nothing is assigned.
void WriteChipBlock(std::span<std::uint8_t, kChipBlockSize> bytes, const ChipBlock& block);

// Reads the fields back; the fixed and unassigned bytes are not looked at.
ChipBlock ReadChipBlock(std::span<const std::uint8_t, kChipBlockSize> bytes);

} // namespace korvel::link
