#pragma once
// The off-line progress report a unit sends at every stage of every chip:
// one struct, written (by the simulated unit) and read (by the program) with
// one pair of functions. Offsets and stage codes are in protocol.h.

#include <cstdint>
#include <optional>
#include <span>

#include "link/protocol.h"

namespace korvel::link {

// The first eight bytes of a report.
struct ProgressReport {
    std::uint8_t stage = 0;
    std::uint8_t result = 0; // of the chip, at the completion stage
    std::uint16_t step = 0;  // at the program stages
    std::uint16_t steps = 0;
    bool operator==(const ProgressReport&) const = default;
};

// Writes the eight bytes: the marker, the fields and the check byte that
// makes them add up to 0 modulo 256.
void WriteProgressReport(std::span<std::uint8_t, kReportSize> bytes, const ProgressReport& report);

// The report at the start of a packet, or nullopt when the packet is shorter
// than eight bytes or its bytes 0..7 do not add up to 0 modulo 256.
std::optional<ProgressReport> ReadProgressReport(std::span<const std::uint8_t> packet);

} // namespace korvel::link
