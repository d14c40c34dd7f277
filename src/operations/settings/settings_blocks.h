#pragma once
// The two byte blocks through which the settings record reaches the units:
// the 64-byte chip block most requests carry and the 512-byte setup block of
// the download request and the project file. Pure builders over byte spans;
// both are assembled anew for every request from the current values.

#include <cstdint>
#include <span>
#include <string_view>

#include "chips/current_chip.h"
#include "chips/option_bytes.h"
#include "images/memory_image.h"
#include "link/chip_block.h"
#include "link/request_layout.h"
#include "link/setup_block.h"
#include "operations/engine/random_source.h"
#include "operations/settings/program_settings.h"

namespace korvel::operations {

struct ImageChecksums {
    std::uint16_t flashCrc = 0;
    std::uint16_t flashAcc = 0;
    std::uint16_t nvmCrc = 0;
    std::uint16_t nvmAcc = 0;
};

ImageChecksums ChecksumsOf(const images::MemoryImage& image);

// The chip block the settings, the chip and the checksums make.
link::ChipBlock ChipBlockOf(const ProgramSettings& settings, const chips::ChipModel& chip,
                            const ImageChecksums& checksums, std::uint16_t setupRandom,
                            std::uint8_t randomByte);

// Writes every byte of the chip block. `setupRandom` goes to offset 10 (0 in
// every request but the download); offset 6 takes a fresh random byte.
void BuildChipBlock(std::span<std::uint8_t, link::kChipBlockSize> block,
                    const ProgramSettings& settings, const chips::ChipModel& chip,
                    const ImageChecksums& checksums, std::uint16_t setupRandom,
                    RandomSource& random);

// Writes every byte of the setup block: tag, chip block with a fresh
// setupRandom, serial number and count limit, the first 128 option bytes, the
// chip's model name and the object file (product) name ("?" when empty), 64
// random bytes, zeros where nothing is assigned, then the CRC and the sum.
void BuildSetupBlock(std::span<std::uint8_t, link::kSetupBlockSize> block,
                     const ProgramSettings& settings, const chips::ChipModel& chip,
                     const ImageChecksums& checksums,
                     std::span<const std::uint8_t, chips::kOptionBytesSent> optionBytes,
                     std::string_view productName, RandomSource& random);

} // namespace korvel::operations
