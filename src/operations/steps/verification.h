#pragma once
// Chip data against the job: one main-flash block or the NVM data. A
// difference fails the chip; the operator is told once per block (or once
// for the NVM) which is the first differing address and how many bytes
// differ, in a box that names the channel.

#include <cstdint>
#include <span>
#include <string>

#include "operations/settings/serial_patch.h"

namespace korvel::operations {

struct Job;

struct Difference {
    std::size_t count = 0;     // differing bytes; 0: the data match
    std::uint32_t address = 0; // the first difference, as a chip address
    std::uint8_t expected = 0;
    std::uint8_t actual = 0;
};

// The 4096 chip bytes of block `blockIndex` (1024-byte units) against the
// job's main image. Image bytes past its end count as 0, as the block
// encoders send them. With the channel's serial patch, its bytes are what
// the chip must hold at snAddress (not compared when the number is unknown).
Difference CompareFlashBlock(const Job& job, std::size_t blockIndex,
                             std::span<const std::uint8_t, 4096> chip,
                             const std::optional<SerialPatch>& patch = std::nullopt);

// The first nvmSize chip bytes against the job's NVM data.
Difference CompareNvm(const Job& job, std::span<const std::uint8_t> chip);

// The box texts: "Chip N: Buffer Address 0x… = 0x…, Chip = 0x…" with the
// count of differing bytes, saying that the chip fails.
std::string FlashDifferenceText(int c, const Difference& difference);
std::string NvmDifferenceText(int c, const Difference& difference);

} // namespace korvel::operations
