/*
 * Decodes a raw chip block into plain numbers. The readers stack up, 32-bit on 16-bit on ByteAt,
 * and ByteAt turns a missing byte into zero. A short block therefore gives zero fields, which the
 * caller can't tell from zeros that were really sent. GeometryOf then picks the memory layout out
 * of the decoded fields.
 */
#include "chip_block_fields.h"

#include "link/request_layout.h"

namespace korvel::sim {

namespace {

std::uint8_t ByteAt(std::span<const std::uint8_t> bytes, std::size_t at) {
    return at < bytes.size() ? bytes[at] : 0;
}

} // namespace

std::uint16_t ReadLe16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(ByteAt(bytes, at) | ByteAt(bytes, at + 1) << 8);
}

// Joins two 16-bit halves, low half first: bytes 78 56 34 12 give 0x5678 and 0x1234, so
// 0x12345678. Each half is widened before the shift, which keeps it in unsigned 32-bit arithmetic.
std::uint32_t ReadLe32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(ReadLe16(bytes, at)) |
           static_cast<std::uint32_t>(ReadLe16(bytes, at + 2)) << 16;
}

ChipBlockFields ReadChipBlock(std::span<const std::uint8_t> block) {
    namespace cb = link::chip_block;
    ChipBlockFields f;
    f.programmerModel = ByteAt(block, cb::kProgrammerModel);
    f.familyCode = ByteAt(block, cb::kFamilyCode);
    f.modelIndex = ByteAt(block, cb::kModelIndex);
    f.autoDetect = ByteAt(block, cb::kAutoDetect);
    f.flashBytes = ReadLe32(block, cb::kFlashBytes);
    f.flashSizeKB = ReadLe16(block, cb::kFlashSizeKB);
    f.pageCount = ReadLe16(block, cb::kPageCount);
    f.pageSize = ReadLe16(block, cb::kPageSize);
    f.nvmSize = ReadLe16(block, cb::kNvmSize);
    // The halves have separate offsets, so this doesn't rely on their being neighbours: low 0x1000
    // and high 0x0800 give 0x08001000.
    f.nvmStart = static_cast<std::uint32_t>(ReadLe16(block, cb::kNvmStartLow)) |
                 static_cast<std::uint32_t>(ReadLe16(block, cb::kNvmStartHigh)) << 16;
    f.flashStart = ReadLe32(block, cb::kFlashStart);
    f.modeFlags = ByteAt(block, cb::kModeFlags);
    f.levelFlags = ByteAt(block, cb::kLevelFlags);
    f.signalFlags = ByteAt(block, cb::kSignalFlags);
    f.memoryFlags = ByteAt(block, cb::kMemoryFlags);
    f.checkFlags = ByteAt(block, cb::kCheckFlags);
    f.familyFlags = ByteAt(block, cb::kFamilyFlags);
    f.flashCrc = ReadLe16(block, cb::kFlashCrc);
    f.flashAcc = ReadLe16(block, cb::kFlashAcc);
    f.nvmCrc = ReadLe16(block, cb::kNvmCrc);
    f.nvmAcc = ReadLe16(block, cb::kNvmAcc);
    f.optionDataLength = ByteAt(block, cb::kOptionDataLength);
    return f;
}

ChipGeometry GeometryOf(const ChipBlockFields& fields) {
    return {.familyCode = fields.familyCode,
            .flashBytes = fields.flashBytes,
            .flashStart = fields.flashStart,
            .nvmSize = fields.nvmSize,
            .nvmStart = fields.nvmStart};
}

} // namespace korvel::sim
