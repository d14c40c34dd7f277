#pragma once
// Packets a unit sends, built like every packet of the link: header, payload,
// CRC low byte first. Pure functions.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "result_codes.h"

namespace korvel::sim {

// Bytes between the header and the identity text; they carry nothing the
// program reads.
inline constexpr std::size_t kIdentityReservedBytes = 20;

// The identity reply: bytes 0..2 the identify body, 6..7 the text length n,
// the text at the identity text offset followed by a zero byte, then the CRC.
// The length field counts the text only, since the program reads n + 1 bytes
// from the offset; the packet is therefore longer than the field says.
// With `validCrc` false (the units' minimum) the CRC bytes are the valid
// CRC inverted, so never valid.
std::vector<std::uint8_t> BuildIdentityReply(std::string_view identityText, bool validCrc);

// A short status reply to `request`: its bytes 0..5 echoed (so the command and
// parameter show what was answered), payload length 2, `result` and a zero.
// A request shorter than the header is echoed as far as it goes.
std::vector<std::uint8_t> BuildStatusReply(std::span<const std::uint8_t> request,
                                           std::uint8_t result);

// A data reply to `request`: its bytes 0..5 echoed, the length field and the
// payload `data`.
std::vector<std::uint8_t> BuildDataReply(std::span<const std::uint8_t> request,
                                         std::span<const std::uint8_t> data);

// An off-line progress report: the eight report bytes (marker, stage, result,
// step and steps little-endian, the check byte that makes the eight add up to
// 0 modulo 256), then a CRC over them as every packet has.
std::vector<std::uint8_t> BuildProgressReport(std::uint8_t stage, std::uint8_t result,
                                              std::uint16_t step, std::uint16_t steps);

// The wire form of a packet (delimiters, escapes, trailer).
std::vector<std::uint8_t> EncodeWire(std::span<const std::uint8_t> packet);

} // namespace korvel::sim
