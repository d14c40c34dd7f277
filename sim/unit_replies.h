#pragma once
// Packets a unit sends, built like every packet of the link: header, payload,
// CRC low byte first. Pure functions.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace korvel::sim {

// Result codes a unit reports in a short status reply.
inline constexpr std::uint8_t kResultAcknowledge = 0x06;
inline constexpr std::uint8_t kResultCrcMismatch = 0x23;
inline constexpr std::uint8_t kResultUnknownCommand = 0x25;

// Bytes between the header and the identity text; they carry nothing the
// program reads.
inline constexpr std::size_t kIdentityReservedBytes = 20;

// The identity reply: bytes 0..2 the identify body, 6..7 the text length n,
// the text at the identity text offset followed by a zero byte, then the CRC.
// The length field counts the text only, since the program reads n + 1 bytes
// from the offset; the packet is therefore longer than the field says.
std::vector<std::uint8_t> BuildIdentityReply(std::string_view identityText);

// A short status reply to `request`: its bytes 0..5 echoed (so the command and
// parameter show what was answered), payload length 2, `result` and a zero.
// A request shorter than the header is echoed as far as it goes.
std::vector<std::uint8_t> BuildStatusReply(std::span<const std::uint8_t> request,
                                           std::uint8_t result);

// The wire form of a packet (delimiters, escapes, trailer).
std::vector<std::uint8_t> EncodeWire(std::span<const std::uint8_t> packet);

} // namespace korvel::sim
