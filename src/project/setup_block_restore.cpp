/*
 * Decodes a stored setup block once and spreads its values over the chip, the settings record, the
 * image checksums and the option bytes. The values are taken over without checks and no failure is
 * reported, so the sizes have to be checked before the call.
 */
#include "project/setup_block_restore.h"

#include <algorithm>

#include "link/setup_block.h"

namespace korvel::project {

void RestoreFromSetupBlock(std::span<const std::uint8_t, link::kSetupBlockSize> block,
                           chips::CurrentChip& chip, operations::ProgramSettings& settings,
                           images::MemoryImage& image, chips::OptionByteBuffer& optionBytes) {
    const link::SetupBlock s = link::ReadSetupBlock(block);
    const link::ChipBlock& c = s.chip;

    // The chip's family and name are not set here; they keep what the caller gave them.
    chip.familyCode = c.familyCode;
    chip.modelIndex = c.modelIndex;
    settings.autoDetect = c.autoDetect;
    settings.reservedWord = c.reservedWord;
    chip.flashSizeKB = c.flashSizeKB;
    chip.pageCount = c.pageCount;
    chip.pageSize = c.pageSize;
    chip.nvmSize = c.nvmSize;
    settings.modeFlags = c.modeFlags;
    settings.levelFlags = c.levelFlags;
    settings.signalFlags = c.signalFlags;
    settings.memoryFlags = c.memoryFlags;
    settings.checkFlags = c.checkFlags;
    settings.familyFlags = c.familyFlags;
    chip.flashStart = c.flashStart;
    // The last address inside the flash, so it needs the start and size set above: start
    // 0x08000000 with 64 KB gives 0x0800FFFF.
    chip.flashEnd = chip.flashStart + std::uint32_t{chip.flashSizeKB} * 1024 - 1;
    settings.powerUpDelay = c.powerUpDelay;
    settings.powerDownDelay = c.powerDownDelay;
    settings.insertDelay = c.insertDelay;
    settings.removeDelay = c.removeDelay;
    // Taken as stored, not computed from the image bytes.
    image.flashCrc = c.flashCrc;
    image.flashAcc = c.flashAcc;
    image.nvmCrc = c.nvmCrc;
    image.nvmAcc = c.nvmAcc;
    settings.spareChecksum1 = c.spareChecksum1;
    settings.spareChecksum2 = c.spareChecksum2;
    chip.optionDataLength = c.optionDataLength;
    settings.runShutTime = c.runShutTime;

    settings.snEnable = s.snEnable;
    settings.snLength = s.snLength;
    settings.snIncrement = s.snIncrement;
    settings.snAddress = s.snAddress;
    settings.snValue = s.snValue;
    settings.limitEnable = s.limitEnable;
    settings.limitCount = s.limitCount;
    // The protection the job was saved with, not the family's default.
    static_assert(chips::kOptionBytesSent == link::kOptionBytesSent);
    std::copy(s.optionBytes.begin(), s.optionBytes.end(), optionBytes.begin());
}

} // namespace korvel::project
