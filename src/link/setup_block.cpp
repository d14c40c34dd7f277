/*
 * Converts a SetupBlock to and from its 512-byte form and verifies the two check values at its
 * end. WriteSetupBlock computes both checks itself. ReadSetupBlock only picks out the fields and
 * looks at neither tag nor checks, so a caller that needs to know whether the bytes are intact
 * asks SetupBlockChecksHold separately.
 */
#include "link/setup_block.h"

#include <algorithm>

#include "link/byte_order.h"
#include "link/packet_crc.h"

namespace korvel::link {

namespace sb = setup_block;

namespace {

std::uint16_t CrcOf(std::span<const std::uint8_t, kSetupBlockSize> bytes) {
    return CalcPacketCrc(bytes, 0, sb::kCrc - 1);
}

// The plain 16-bit sum, which is the two's complement of the sum complement.
std::uint16_t SumOf(std::span<const std::uint8_t, kSetupBlockSize> bytes) {
    // A byte sum of 0x1234 has the complement 0xEDCC, and 0x10000 - 0xEDCC is 0x1234 again. For a
    // complement of 0 the cast brings 0x10000 back to 0.
    return static_cast<std::uint16_t>(0x10000u - CalcSumComplement(bytes, 0, sb::kSum - 1));
}

// N comes from the destination array, so the array's declared size decides how many bytes are read
// from `at` on.
template <std::size_t N>
void CopyOut(std::span<const std::uint8_t, kSetupBlockSize> bytes, std::size_t at,
             std::array<std::uint8_t, N>& into) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), N, into.begin());
}

} // namespace

void WriteSetupBlock(std::span<std::uint8_t, kSetupBlockSize> bytes, const SetupBlock& block) {
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0}); // unassigned bytes travel as 0
    std::copy(std::begin(kSetupBlockTag), std::end(kSetupBlockTag), bytes.begin() + sb::kTag);
    WriteChipBlock(bytes.subspan<sb::kChipBlock, kChipBlockSize>(), block.chip);
    bytes[sb::kSnEnable] = block.snEnable;
    bytes[sb::kSnLength] = block.snLength;
    PutLe16(bytes, sb::kSnIncrement, block.snIncrement);
    PutLe32(bytes, sb::kSnAddress, block.snAddress);
    PutLe32(bytes, sb::kSnValue, block.snValue);
    bytes[sb::kLimitEnable] = block.limitEnable;
    PutLe32(bytes, sb::kLimitCount, block.limitCount);
    std::copy(block.optionBytes.begin(), block.optionBytes.end(), bytes.begin() + sb::kOptionBytes);
    std::copy(block.modelName.begin(), block.modelName.end(), bytes.begin() + sb::kModelName);
    std::copy(block.productName.begin(), block.productName.end(), bytes.begin() + sb::kProductName);
    std::copy(block.randomBytes.begin(), block.randomBytes.end(), bytes.begin() + sb::kRandomBytes);
    // The CRC must be stored before the sum is taken, because the sum covers bytes 0 to 509 and so
    // includes it. Both come last: a field changed afterwards would make SetupBlockChecksHold
    // fail.
    PutLe16(bytes, sb::kCrc, CrcOf(bytes));
    PutLe16(bytes, sb::kSum, SumOf(bytes));
}

SetupBlock ReadSetupBlock(std::span<const std::uint8_t, kSetupBlockSize> bytes) {
    SetupBlock b;
    b.chip = ReadChipBlock(bytes.subspan<sb::kChipBlock, kChipBlockSize>());
    b.snEnable = bytes[sb::kSnEnable];
    b.snLength = bytes[sb::kSnLength];
    b.snIncrement = GetLe16(bytes, sb::kSnIncrement);
    b.snAddress = GetLe32(bytes, sb::kSnAddress);
    b.snValue = GetLe32(bytes, sb::kSnValue);
    b.limitEnable = bytes[sb::kLimitEnable];
    b.limitCount = GetLe32(bytes, sb::kLimitCount);
    CopyOut(bytes, sb::kOptionBytes, b.optionBytes);
    CopyOut(bytes, sb::kModelName, b.modelName);
    CopyOut(bytes, sb::kProductName, b.productName);
    CopyOut(bytes, sb::kRandomBytes, b.randomBytes);
    return b;
}

bool SetupBlockChecksHold(std::span<const std::uint8_t, kSetupBlockSize> bytes) {
    // The tag is not compared by itself, but both checks cover it.
    return GetLe16(bytes, sb::kCrc) == CrcOf(bytes) && GetLe16(bytes, sb::kSum) == SumOf(bytes);
}

} // namespace korvel::link
