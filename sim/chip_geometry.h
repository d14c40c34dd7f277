#pragma once
// The memory layout of a chip, as a request's chip block describes it. Pure.

#include <cstdint>

#include "link/chip_block.h"

namespace korvel::sim {

struct ChipGeometry {
    std::uint8_t familyCode = 0;
    std::uint32_t flashBytes = 0;
    std::uint32_t flashStart = 0;
    std::uint16_t nvmSize = 0;
    std::uint32_t nvmStart = 0;
    bool operator==(const ChipGeometry&) const = default;
};

ChipGeometry GeometryOf(const link::ChipBlock& block);

} // namespace korvel::sim
