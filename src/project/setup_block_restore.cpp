#include "project/setup_block_restore.h"

#include "project/masked_runs.h"

namespace korvel::project {

void RestoreFromSetupBlock(std::span<const std::uint8_t, link::kSetupBlockSize> block,
                           chips::CurrentChip& chip, operations::ProgramSettings& settings,
                           images::MemoryImage& image) {
    namespace sb = link::setup_block;
    namespace cb = link::chip_block;
    const auto u8 = [&](std::size_t at) { return block[at]; };
    const auto u16 = [&](std::size_t at) { return GetLe16(block.subspan(at).first<2>()); };
    const auto u32 = [&](std::size_t at) { return GetLe32(block.subspan(at).first<4>()); };
    const auto chipU8 = [&](std::size_t at) { return u8(sb::kChipBlock + at); };
    const auto chipU16 = [&](std::size_t at) { return u16(sb::kChipBlock + at); };

    chip.familyCode = chipU8(cb::kFamilyCode);
    chip.modelIndex = chipU8(cb::kModelIndex);
    settings.autoDetect = chipU8(cb::kAutoDetect);
    settings.reservedWord = chipU16(cb::kReservedWord);
    chip.flashSizeKB = chipU16(cb::kFlashSizeKB);
    chip.pageCount = chipU16(cb::kPageCount);
    chip.pageSize = chipU16(cb::kPageSize);
    chip.nvmSize = chipU16(cb::kNvmSize);
    settings.modeFlags = chipU8(cb::kModeFlags);
    settings.levelFlags = chipU8(cb::kLevelFlags);
    settings.signalFlags = chipU8(cb::kSignalFlags);
    settings.memoryFlags = chipU8(cb::kMemoryFlags);
    settings.checkFlags = chipU8(cb::kCheckFlags);
    settings.familyFlags = chipU8(cb::kFamilyFlags);
    chip.flashStart = u32(sb::kChipBlock + cb::kFlashStart);
    chip.flashEnd = chip.flashStart + std::uint32_t{chip.flashSizeKB} * 1024 - 1;
    settings.powerUpDelay = chipU8(cb::kPowerUpDelay);
    settings.powerDownDelay = chipU8(cb::kPowerDownDelay);
    settings.insertDelay = chipU8(cb::kInsertDelay);
    settings.removeDelay = chipU8(cb::kRemoveDelay);
    image.flashCrc = chipU16(cb::kFlashCrc);
    image.flashAcc = chipU16(cb::kFlashAcc);
    image.nvmCrc = chipU16(cb::kNvmCrc);
    image.nvmAcc = chipU16(cb::kNvmAcc);
    settings.spareChecksum1 = chipU16(cb::kSpareChecksum1);
    settings.spareChecksum2 = chipU16(cb::kSpareChecksum2);
    chip.optionDataLength = chipU8(cb::kOptionDataLength);
    settings.runShutTime = chipU16(cb::kRunShutTime);

    settings.snEnable = u8(sb::kSnEnable);
    settings.snLength = u8(sb::kSnLength);
    settings.snIncrement = u16(sb::kSnIncrement);
    settings.snAddress = u32(sb::kSnAddress);
    settings.snValue = u32(sb::kSnValue);
    settings.limitEnable = u8(sb::kLimitEnable);
    settings.limitCount = u32(sb::kLimitCount);
}

} // namespace korvel::project
