#pragma once
// The fields of a request's 64-byte chip block that a unit acts on or that
// the request log shows. Pure.

#include <cstdint>
#include <span>

namespace korvel::sim {

// Little-endian field readers over a packet or block; bytes past the end read
// as zero.
std::uint16_t ReadLe16(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint32_t ReadLe32(std::span<const std::uint8_t> bytes, std::size_t at);

struct ChipBlockFields {
    std::uint8_t programmerModel = 0;
    std::uint8_t familyCode = 0;
    std::uint8_t modelIndex = 0;
    std::uint8_t autoDetect = 0;
    std::uint32_t flashBytes = 0;
    std::uint16_t flashSizeKB = 0;
    std::uint16_t pageCount = 0;
    std::uint16_t pageSize = 0;
    std::uint16_t nvmSize = 0;
    std::uint32_t nvmStart = 0; // from its two halves
    std::uint32_t flashStart = 0;
    std::uint8_t modeFlags = 0;
    std::uint8_t levelFlags = 0;
    std::uint8_t signalFlags = 0;
    std::uint8_t memoryFlags = 0;
    std::uint8_t checkFlags = 0;
    std::uint8_t familyFlags = 0;
    std::uint16_t flashCrc = 0;
    std::uint16_t flashAcc = 0;
    std::uint16_t nvmCrc = 0;
    std::uint16_t nvmAcc = 0;
    std::uint8_t optionDataLength = 0;
};

// Reads the 64 bytes of a chip block (a shorter span reads as zeros past its end).
ChipBlockFields ReadChipBlock(std::span<const std::uint8_t> block);

// The memory layout of a chip, as a chip block describes it.
struct ChipGeometry {
    std::uint8_t familyCode = 0;
    std::uint32_t flashBytes = 0;
    std::uint32_t flashStart = 0;
    std::uint16_t nvmSize = 0;
    std::uint32_t nvmStart = 0;
    bool operator==(const ChipGeometry&) const = default;
};

ChipGeometry GeometryOf(const ChipBlockFields& fields);

} // namespace korvel::sim
