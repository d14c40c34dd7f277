#pragma once
// Wire form of packets: delimiters, escapes, extraction from a receive buffer,
// decoding and the CRC check. Pure functions over caller-owned buffers.

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvel::link {

// Writes the wire form of `packet` to `destination` and returns the number of
// wire bytes, or 0 when the packet is empty or the destination is too small.
std::uint16_t EncodeFrame(std::span<const std::uint8_t> packet,
                          std::span<std::uint8_t> destination);

// Cuts the next complete frame (both delimiters included) out of the
// bytes of `rx`, starting at `scanPos`, into `frame`. Returns true with
// `scanPos` just after the frame. Returns false with `scanPos` at the first
// byte worth keeping for later (an unfinished frame's opening delimiter, or the
// end when only noise is left). A run of delimiters collapses into its last
// one. A would-be frame longer than `frame` cannot be genuine: it is dropped
// as noise and the search goes on behind it.
bool ExtractFrame(std::span<const std::uint8_t> rx, std::size_t& scanPos,
                  std::span<std::uint8_t> frame, std::size_t& frameLength);

// Removes delimiters and escapes. `sourceCount` is the number of valid source
// bytes on entry and the number left (moved to the front) on return.
// Status 0 complete, 0x20 no closing delimiter, 0x2A bad escape, fewer than 8
// bytes, or more bytes than `destination` holds.
std::uint8_t DecodeFrame(std::span<std::uint8_t> source, std::size_t& sourceCount,
                         std::span<std::uint8_t> destination, std::size_t& decodedCount);

// 0x23 when the CRC in the last two bytes does not match; otherwise the status
// byte at offset 8 for a short status reply (length field 2 or less), else 0.
// A short reply with no status byte before its CRC is a packet error (0x2A).
std::uint8_t CheckFrame(std::span<const std::uint8_t> packet);

} // namespace korvel::link
