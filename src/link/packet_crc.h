#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace korvel::link {

// 16-bit packet CRC over the inclusive range first..last: one shift per byte,
// constant 0x4A12, start 0. Out-of-range or reversed bounds give 0.
std::uint16_t CalcPacketCrc(std::span<const std::uint8_t> bytes, std::size_t first,
                            std::size_t last);

// 0x10000 minus the 16-bit wrapping sum of bytes first..last (0x10000 for a
// zero sum). Bounds above 0xFFFFFF give 0, last < first gives 0x10000.
std::uint32_t CalcSumComplement(std::span<const std::uint8_t> bytes, std::size_t first,
                                std::size_t last);

} // namespace korvel::link
