/*
 * Gathers program settings, chip model data and image checksums into the plain structs of the link
 * layer, which then writes them to fixed-size byte spans. ChipBlockOf does the field mapping for
 * both builders: BuildChipBlock writes its result directly, while BuildSetupBlock nests it in a
 * larger struct with the serial number, count limit, option bytes and names. Byte offsets and
 * encoding stay out of this code. Random values come from the caller's RandomSource, and the order
 * of the draws decides which field gets which value.
 */
#include "operations/settings/settings_blocks.h"

#include <algorithm>

namespace korvel::operations {

ImageChecksums ChecksumsOf(const images::MemoryImage& image) {
    // The values are positional, so their order must follow the member order of ImageChecksums;
    // all four are 16-bit, and a swap would still compile.
    return {image.flashCrc, image.flashAcc, image.nvmCrc, image.nvmAcc};
}

// Takes both random values as arguments instead of drawing them, so each caller keeps control of
// the draw order.
link::ChipBlock ChipBlockOf(const ProgramSettings& settings, const chips::ChipModel& chip,
                            const ImageChecksums& checksums, std::uint16_t setupRandom,
                            std::uint8_t randomByte) {
    link::ChipBlock b;
    b.programmerModelCode = settings.programmerModelCode;
    b.familyCode = chip.familyCode;
    b.modelIndex = chip.modelIndex;
    b.randomByte = randomByte;
    b.autoDetect = settings.autoDetect;
    b.reservedWord = settings.reservedWord;
    b.setupRandom = setupRandom;
    b.flashBytes = link::FlashBytesField(chip.flashSizeKB);
    b.flashSizeKB = chip.flashSizeKB;
    b.pageCount = chip.pageCount;
    b.pageSize = chip.pageSize;
    b.nvmSize = chip.nvmSize;
    b.nvmStart = chip.nvmStart;
    b.modeFlags = settings.modeFlags;
    b.levelFlags = settings.levelFlags;
    b.signalFlags = settings.signalFlags;
    b.memoryFlags = settings.memoryFlags;
    b.checkFlags = settings.checkFlags;
    b.familyFlags = settings.familyFlags;
    b.flashStart = chip.flashStart;
    b.powerUpDelay = settings.powerUpDelay;
    b.powerDownDelay = settings.powerDownDelay;
    b.insertDelay = settings.insertDelay;
    b.removeDelay = settings.removeDelay;
    b.flashCrc = checksums.flashCrc;
    b.flashAcc = checksums.flashAcc;
    b.nvmCrc = checksums.nvmCrc;
    b.nvmAcc = checksums.nvmAcc;
    b.spareChecksum1 = settings.spareChecksum1;
    b.spareChecksum2 = settings.spareChecksum2;
    b.optionDataLength = chip.optionDataLength;
    b.runShutTime = settings.runShutTime;
    return b;
}

void BuildChipBlock(std::span<std::uint8_t, link::kChipBlockSize> block,
                    const ProgramSettings& settings, const chips::ChipModel& chip,
                    const ImageChecksums& checksums, std::uint16_t setupRandom,
                    RandomSource& random) {
    // One byte is drawn per call; setupRandom passes through as the caller gave it.
    link::WriteChipBlock(block, ChipBlockOf(settings, chip, checksums, setupRandom, random.Byte()));
}

void BuildSetupBlock(std::span<std::uint8_t, link::kSetupBlockSize> block,
                     const ProgramSettings& settings, const chips::ChipModel& chip,
                     const ImageChecksums& checksums,
                     std::span<const std::uint8_t, chips::kOptionBytesSent> optionBytes,
                     std::string_view productName, RandomSource& random) {
    link::SetupBlock b;
    // Drawn in this order: setupRandom, the chip block's byte, the 64 bytes.
    const std::uint16_t setupRandom = random.Word();
    // setupRandom is drawn in a statement of its own because the evaluation order of function
    // arguments is unspecified; two draws inside this call could come out in either order.
    b.chip = ChipBlockOf(settings, chip, checksums, setupRandom, random.Byte());
    b.snEnable = settings.snEnable;
    b.snLength = settings.snLength;
    b.snIncrement = settings.snIncrement;
    b.snAddress = settings.snAddress;
    b.snValue = settings.snValue;
    b.limitEnable = settings.limitEnable;
    b.limitCount = settings.limitCount;
    std::copy(optionBytes.begin(), optionBytes.end(), b.optionBytes.begin());
    b.modelName = link::MakeNameField<link::setup_block::kModelNameWidth>(chip.name);
    b.productName = link::MakeNameField<link::setup_block::kProductNameWidth>(productName);
    for (std::uint8_t& r : b.randomBytes)
        r = random.Byte();
    link::WriteSetupBlock(block, b);
}

} // namespace korvel::operations
