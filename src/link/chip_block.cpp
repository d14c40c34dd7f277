/*
 * Copies a ChipBlock to and from its 64-byte form, field by field, at the offsets named in
 * chip_block. Multi-byte fields go through the little-endian helpers, so the bytes depend neither
 * on the host's byte order nor on the struct's padding. Both functions handle the same fields: one
 * added to the writer must be added to the reader at the same offset and width, or a round trip
 * loses it.
 */
#include "link/chip_block.h"

#include <algorithm>

#include "link/byte_order.h"

namespace korvel::link {

namespace cb = chip_block;

void WriteChipBlock(std::span<std::uint8_t, kChipBlockSize> bytes, const ChipBlock& block) {
    // Has to come first: it clears what the buffer held before, so a byte that no field covers
    // goes out as zero and not as a leftover.
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    bytes[cb::kProgrammerModel] = block.programmerModelCode;
    bytes[cb::kFamilyCode] = block.familyCode;
    bytes[cb::kModelIndex] = block.modelIndex;
    bytes[cb::kRandomByte] = block.randomByte;
    bytes[cb::kAutoDetect] = block.autoDetect;
    PutLe16(bytes, cb::kReservedWord, block.reservedWord);
    PutLe16(bytes, cb::kSetupRandom, block.setupRandom);
    // Stored as given, not derived here from flashSizeKB. FlashBytesField computes it: 64 KiB
    // gives 64 * 4 * 256 = 65536.
    PutLe32(bytes, cb::kFlashBytes, block.flashBytes);
    PutLe16(bytes, cb::kFlashSizeKB, block.flashSizeKB);
    PutLe16(bytes, cb::kPageCount, block.pageCount);
    PutLe16(bytes, cb::kPageSize, block.pageSize);
    PutLe16(bytes, cb::kNvmSize, block.nvmSize);
    bytes[cb::kFixedZero] = 0;
    bytes[cb::kFixedOne] = 1;
    // The cast keeps the low 16 bits; the high half is written further down, at kNvmStartHigh. An
    // nvmStart of 0x08080000 travels as 0x0000 here and 0x0808 there.
    PutLe16(bytes, cb::kNvmStartLow, static_cast<std::uint16_t>(block.nvmStart));
    bytes[cb::kModeFlags] = block.modeFlags;
    bytes[cb::kLevelFlags] = block.levelFlags;
    bytes[cb::kSignalFlags] = block.signalFlags;
    bytes[cb::kMemoryFlags] = block.memoryFlags;
    bytes[cb::kCheckFlags] = block.checkFlags;
    bytes[cb::kFamilyFlags] = block.familyFlags;
    PutLe32(bytes, cb::kFlashStart, block.flashStart);
    bytes[cb::kPowerUpDelay] = block.powerUpDelay;
    bytes[cb::kPowerDownDelay] = block.powerDownDelay;
    bytes[cb::kInsertDelay] = block.insertDelay;
    bytes[cb::kRemoveDelay] = block.removeDelay;
    PutLe16(bytes, cb::kNvmStartHigh, static_cast<std::uint16_t>(block.nvmStart >> 16));
    PutLe16(bytes, cb::kFlashCrc, block.flashCrc);
    PutLe16(bytes, cb::kFlashAcc, block.flashAcc);
    PutLe16(bytes, cb::kNvmCrc, block.nvmCrc);
    PutLe16(bytes, cb::kNvmAcc, block.nvmAcc);
    PutLe16(bytes, cb::kSpareChecksum1, block.spareChecksum1);
    PutLe16(bytes, cb::kSpareChecksum2, block.spareChecksum2);
    bytes[cb::kOptionDataLength] = block.optionDataLength;
    PutLe16(bytes, cb::kRunShutTime, block.runShutTime);
}

ChipBlock ReadChipBlock(std::span<const std::uint8_t, kChipBlockSize> bytes) {
    ChipBlock b;
    b.programmerModelCode = bytes[cb::kProgrammerModel];
    b.familyCode = bytes[cb::kFamilyCode];
    b.modelIndex = bytes[cb::kModelIndex];
    b.randomByte = bytes[cb::kRandomByte];
    b.autoDetect = bytes[cb::kAutoDetect];
    b.reservedWord = GetLe16(bytes, cb::kReservedWord);
    b.setupRandom = GetLe16(bytes, cb::kSetupRandom);
    b.flashBytes = GetLe32(bytes, cb::kFlashBytes);
    b.flashSizeKB = GetLe16(bytes, cb::kFlashSizeKB);
    b.pageCount = GetLe16(bytes, cb::kPageCount);
    b.pageSize = GetLe16(bytes, cb::kPageSize);
    b.nvmSize = GetLe16(bytes, cb::kNvmSize);
    // Joins the two halves. The high one is widened to 32 unsigned bits before the shift, because
    // a 16-bit value would be promoted to int and its top bit shifted into the sign.
    b.nvmStart = GetLe16(bytes, cb::kNvmStartLow) | std::uint32_t{GetLe16(bytes, cb::kNvmStartHigh)}
                                                        << 16;
    b.modeFlags = bytes[cb::kModeFlags];
    b.levelFlags = bytes[cb::kLevelFlags];
    b.signalFlags = bytes[cb::kSignalFlags];
    b.memoryFlags = bytes[cb::kMemoryFlags];
    b.checkFlags = bytes[cb::kCheckFlags];
    b.familyFlags = bytes[cb::kFamilyFlags];
    b.flashStart = GetLe32(bytes, cb::kFlashStart);
    b.powerUpDelay = bytes[cb::kPowerUpDelay];
    b.powerDownDelay = bytes[cb::kPowerDownDelay];
    b.insertDelay = bytes[cb::kInsertDelay];
    b.removeDelay = bytes[cb::kRemoveDelay];
    b.flashCrc = GetLe16(bytes, cb::kFlashCrc);
    b.flashAcc = GetLe16(bytes, cb::kFlashAcc);
    b.nvmCrc = GetLe16(bytes, cb::kNvmCrc);
    b.nvmAcc = GetLe16(bytes, cb::kNvmAcc);
    b.spareChecksum1 = GetLe16(bytes, cb::kSpareChecksum1);
    b.spareChecksum2 = GetLe16(bytes, cb::kSpareChecksum2);
    b.optionDataLength = bytes[cb::kOptionDataLength];
    b.runShutTime = GetLe16(bytes, cb::kRunShutTime);
    return b;
}

} // namespace korvel::link
