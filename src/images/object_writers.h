#pragma once
// Intel HEX and Motorola S-record writers. Both write 16 data bytes per record
// and end lines in CR LF; every byte of the range is written, fill included.

#include <cstdint>
#include <span>
#include <string>

namespace korvel::images {

// `address` is the address of bytes[0]. Extended linear address records (04)
// are written at the start when the upper half is not 0 and wherever it
// changes; no record crosses a 64 KiB boundary. Ends with the end-of-file
// record. Bytes that would lie past address 0xFFFFFFFF are not written.
std::string WriteIntelHex(std::span<const std::uint8_t> bytes, std::uint32_t address);

// An empty S0 header, data records of the smallest address width that holds
// the last address (S1, S2 or S3), the record count (S5, or S6 past 65535
// records), and the matching termination record (S9, S8 or S7) with start
// address 0. Bytes past address 0xFFFFFFFF are not written.
std::string WriteSRecord(std::span<const std::uint8_t> bytes, std::uint32_t address);

} // namespace korvel::images
