/*
 * Writes the chip block and the setup block straight into the caller's byte spans, field by field
 * at the offsets of the link layer, with multi-byte numbers low byte first. BuildSetupBlock clears
 * its span, writes the tag and lets BuildChipBlock fill the nested chip block, then adds the
 * remaining fields and random bytes. The CRC and the sum come last because they are calculated
 * from the bytes already in the block. Both builders draw from the caller's RandomSource, so the
 * order of the draws decides which field gets which value.
 */
#include "operations/settings_blocks.h"

#include <algorithm>

#include "link/packet_crc.h"
#include "link/text_field.h"

namespace korvel::operations {

namespace {

// Stores the low byte first: 0x1234 becomes 34 12. Both at and at + 1 must lie within the span.
void Put16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The low half goes first, so 0x08001234 becomes 34 12 00 08.
void Put32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, static_cast<std::uint16_t>(value));
    Put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

} // namespace

ImageChecksums ChecksumsOf(const images::MemoryImage& image) {
    return {image.flashCrc, image.flashAcc, image.nvmCrc, image.nvmAcc};
}

void BuildChipBlock(std::span<std::uint8_t, link::kChipBlockSize> block,
                    const ProgramSettings& settings, const chips::ChipModel& chip,
                    const ImageChecksums& checksums, std::uint16_t setupRandom,
                    RandomSource& random) {
    namespace cb = link::chip_block;
    // Clears the whole chip block first, so offsets without an assignment below are 0 whatever the
    // caller's buffer held before.
    std::fill(block.begin(), block.end(), std::uint8_t{0});
    block[cb::kProgrammerModel] = settings.programmerModelCode;
    block[cb::kFamilyCode] = chip.familyCode;
    block[cb::kModelIndex] = chip.modelIndex;
    block[cb::kRandomByte] = random.Byte();
    block[cb::kAutoDetect] = settings.autoDetect;
    Put16(block, cb::kReservedWord, settings.reservedWord);
    Put16(block, cb::kSetupRandom, setupRandom);
    // The units take the size as (KiB * 4, a 16-bit count) * 256.
    const auto quarterKiB = static_cast<std::uint16_t>(chip.flashSizeKB * 4u);
    // For 64 KiB the count is 256 and the field 65536. The 16-bit count wraps at 16384 KiB, where
    // 65536 becomes 0 and the field with it.
    Put32(block, cb::kFlashBytes, std::uint32_t{quarterKiB} * 256u);
    Put16(block, cb::kFlashSizeKB, chip.flashSizeKB);
    Put16(block, cb::kPageCount, chip.pageCount);
    Put16(block, cb::kPageSize, chip.pageSize);
    Put16(block, cb::kNvmSize, chip.nvmSize);
    block[cb::kFixedZero] = 0;
    block[cb::kFixedOne] = 1;
    // The NVM start address is split over two separate fields: 0x1FFFF800 puts 0xF800 here and
    // 0x1FFF in kNvmStartHigh further down.
    Put16(block, cb::kNvmStartLow, static_cast<std::uint16_t>(chip.nvmStart));
    block[cb::kModeFlags] = settings.modeFlags;
    block[cb::kLevelFlags] = settings.levelFlags;
    block[cb::kSignalFlags] = settings.signalFlags;
    block[cb::kMemoryFlags] = settings.memoryFlags;
    block[cb::kCheckFlags] = settings.checkFlags;
    block[cb::kFamilyFlags] = settings.familyFlags;
    Put32(block, cb::kFlashStart, chip.flashStart);
    block[cb::kPowerUpDelay] = settings.powerUpDelay;
    block[cb::kPowerDownDelay] = settings.powerDownDelay;
    block[cb::kInsertDelay] = settings.insertDelay;
    block[cb::kRemoveDelay] = settings.removeDelay;
    Put16(block, cb::kNvmStartHigh, static_cast<std::uint16_t>(chip.nvmStart >> 16));
    Put16(block, cb::kFlashCrc, checksums.flashCrc);
    Put16(block, cb::kFlashAcc, checksums.flashAcc);
    Put16(block, cb::kNvmCrc, checksums.nvmCrc);
    Put16(block, cb::kNvmAcc, checksums.nvmAcc);
    Put16(block, cb::kSpareChecksum1, settings.spareChecksum1);
    Put16(block, cb::kSpareChecksum2, settings.spareChecksum2);
    block[cb::kOptionDataLength] = chip.optionDataLength;
    Put16(block, cb::kRunShutTime, settings.runShutTime);
}

void BuildSetupBlock(std::span<std::uint8_t, link::kSetupBlockSize> block,
                     const ProgramSettings& settings, const chips::ChipModel& chip,
                     const ImageChecksums& checksums,
                     std::span<const std::uint8_t, chips::kOptionBytesSent> optionBytes,
                     std::string_view productName, RandomSource& random) {
    namespace sb = link::setup_block;
    std::fill(block.begin(), block.end(), std::uint8_t{0}); // unassigned bytes travel as 0
    std::copy(std::begin(link::kSetupBlockTag), std::end(link::kSetupBlockTag),
              block.begin() + sb::kTag);

    const std::uint16_t setupRandom = random.Word();
    // The subspan makes the chip block's offsets relative to kChipBlock and confines
    // BuildChipBlock's clearing to that part, so the tag written above survives.
    BuildChipBlock(block.subspan<sb::kChipBlock, link::kChipBlockSize>(), settings, chip, checksums,
                   setupRandom, random);

    block[sb::kSnEnable] = settings.snEnable;
    block[sb::kSnLength] = settings.snLength;
    Put16(block, sb::kSnIncrement, settings.snIncrement);
    Put32(block, sb::kSnAddress, settings.snAddress);
    Put32(block, sb::kSnValue, settings.snValue);
    block[sb::kLimitEnable] = settings.limitEnable;
    Put32(block, sb::kLimitCount, settings.limitCount);
    std::copy(optionBytes.begin(), optionBytes.end(), block.begin() + sb::kOptionBytes);

    link::PutTextField(block, sb::kModelName, sb::kModelNameWidth, chip.name);
    link::PutTextField(block, sb::kProductName, sb::kProductNameWidth, productName);

    for (std::size_t i = 0; i < sb::kRandomBytesCount; ++i)
        block[sb::kRandomBytes + i] = random.Byte();

    // A field written after this point would not be reflected in the CRC, so new fields belong
    // above.
    Put16(block, sb::kCrc, link::CalcPacketCrc(block, 0, sb::kCrc - 1));
    // The sum is the two's complement of the sum complement over the same bytes.
    const std::uint32_t complement = link::CalcSumComplement(block, 0, sb::kSum - 1);
    // A complement of 0x1234 gives 0xEDCC; a complement of 0 gives 0x10000, which the cast reduces
    // to 0.
    Put16(block, sb::kSum, static_cast<std::uint16_t>(0x10000u - complement));
}

} // namespace korvel::operations
