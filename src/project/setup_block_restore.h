#pragma once
// Puts the values a stored setup block carries back into the chip, the
// settings record, the image checksums and the option bytes.

#include <cstdint>
#include <span>

#include "chips/current_chip.h"
#include "chips/option_bytes.h"
#include "images/memory_image.h"
#include "link/request_layout.h"
#include "operations/settings/program_settings.h"

namespace korvel::project {

// Restores from the chip block: familyCode, modelIndex, autoDetect,
// reservedWord, flashSizeKB, pageCount, pageSize, nvmSize, modeFlags ..
// familyFlags, flashStart (and flashEnd from it and the size), the four
// delays, the four image checksums, spareChecksum1 and 2, optionDataLength
// and runShutTime; from the block itself the serial-number fields, the count
// limit and the first 128 option bytes (the rest of the buffer stays). The two
// names of the block stay unused.
void RestoreFromSetupBlock(std::span<const std::uint8_t, link::kSetupBlockSize> block,
                           chips::CurrentChip& chip, operations::ProgramSettings& settings,
                           images::MemoryImage& image, chips::OptionByteBuffer& optionBytes);

} // namespace korvel::project
