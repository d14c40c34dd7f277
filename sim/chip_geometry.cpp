/*
 * Narrows a decoded chip block to the five fields by which two memory layouts compare equal.
 */
#include "chip_geometry.h"

namespace korvel::sim {

ChipGeometry GeometryOf(const link::ChipBlock& block) {
    return {.familyCode = block.familyCode,
            .flashBytes = block.flashBytes,
            .flashStart = block.flashStart,
            .nvmSize = block.nvmSize,
            .nvmStart = block.nvmStart};
}

} // namespace korvel::sim
