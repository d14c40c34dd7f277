#pragma once
// The eight header bytes every packet starts with, and the CRC that closes
// it. Requests, replies, the simulator and the test builders all lay packets
// out through these, so the layout is written down once.

#include <cstddef>
#include <cstdint>
#include <span>

#include "link/protocol.h"

namespace korvel::link {

// Header offsets; multi-byte fields are little-endian.
inline constexpr std::size_t kHeaderCommand = 0;
inline constexpr std::size_t kHeaderParameter = 1; // 2 bytes
inline constexpr std::size_t kHeaderModelCode = 3;
inline constexpr std::size_t kHeaderFamilyCode = 4;
inline constexpr std::size_t kHeaderModelIndex = 5;
inline constexpr std::size_t kHeaderLength = 6; // 2 bytes: payload bytes N
inline constexpr std::size_t kPayloadOffset = kPacketHeaderSize;
static_assert(kPayloadOffset == kHeaderLength + 2);

struct PacketHeader {
    std::uint8_t command = 0;
    std::uint16_t parameter = 0;
    std::uint8_t modelCode = kProgrammerModelCode;
    std::uint8_t familyCode = 0;
    std::uint8_t modelIndex = 0;
    std::uint16_t length = 0; // payload bytes N
    bool operator==(const PacketHeader&) const = default;
};

// Writes the header into bytes 0..7. False (nothing written) when the packet
// is shorter than a header.
bool WritePacketHeader(std::span<std::uint8_t> packet, const PacketHeader& header);

// Reads bytes 0..7; a packet shorter than a header reads as zeros past its end.
PacketHeader ReadPacketHeader(std::span<const std::uint8_t> packet);

// Stores the CRC of bytes 0..bodySize-1 at bodySize, low byte first, and
// returns the packet's full size (bodySize + 2), or 0 when there is no room
// or no body.
std::size_t SealPacket(std::span<std::uint8_t> packet, std::size_t bodySize);

// Header, payload and CRC in one go: 10 + payload.size() bytes, returned; 0
// when `packet` is too small or the payload does not fit the length field.
std::size_t BuildPacket(std::span<std::uint8_t> packet, PacketHeader header,
                        std::span<const std::uint8_t> payload);

// True when the last two bytes hold the CRC of the bytes before them.
bool PacketCrcMatches(std::span<const std::uint8_t> packet);

} // namespace korvel::link
