/*
 * Lays out and reads the fixed packet header and closes packets with their CRC. BuildPacket checks
 * the room once, then runs WritePacketHeader, the payload copy and SealPacket in that order, since
 * the CRC covers both header and payload. PacketCrcMatches is the reverse of SealPacket.
 */
#include "link/packet_header.h"

#include <algorithm>

#include "link/byte_order.h"
#include "link/packet_crc.h"

namespace korvel::link {

bool WritePacketHeader(std::span<std::uint8_t> packet, const PacketHeader& header) {
    if (packet.size() < kPacketHeaderSize) return false;
    packet[kHeaderCommand] = header.command;
    PutLe16(packet, kHeaderParameter, header.parameter);
    packet[kHeaderModelCode] = header.modelCode;
    packet[kHeaderFamilyCode] = header.familyCode;
    packet[kHeaderModelIndex] = header.modelIndex;
    PutLe16(packet, kHeaderLength, header.length);
    return true;
}

PacketHeader ReadPacketHeader(std::span<const std::uint8_t> packet) {
    auto at = [&](std::size_t i) -> std::uint8_t { return i < packet.size() ? packet[i] : 0; };
    PacketHeader h;
    h.command = at(kHeaderCommand);
    h.parameter = GetLe16(packet, kHeaderParameter);
    h.modelCode = at(kHeaderModelCode);
    h.familyCode = at(kHeaderFamilyCode);
    h.modelIndex = at(kHeaderModelIndex);
    h.length = GetLe16(packet, kHeaderLength);
    return h;
}

std::size_t SealPacket(std::span<std::uint8_t> packet, std::size_t bodySize) {
    // An empty body is refused because bodySize - 1, the inclusive end of the CRC range, would
    // wrap around.
    if (bodySize == 0 || packet.size() < bodySize + kPacketCrcSize) return 0;
    const std::uint16_t crc = CalcPacketCrc(packet, 0, bodySize - 1);
    PutLe16(packet, bodySize, crc);
    return bodySize + kPacketCrcSize;
}

std::size_t BuildPacket(std::span<std::uint8_t> packet, PacketHeader header,
                        std::span<const std::uint8_t> payload) {
    const std::size_t body = kPacketHeaderSize + payload.size();
    // The 0xFFFF limit keeps the cast below from cutting the length; 4160 payload bytes, for
    // example, need 4170 bytes of room.
    if (payload.size() > 0xFFFF || packet.size() < body + kPacketCrcSize) return 0;
    // Any length the caller set in `header` is replaced, so the field always agrees with the
    // payload.
    header.length = static_cast<std::uint16_t>(payload.size());
    WritePacketHeader(packet, header);
    std::copy(payload.begin(), payload.end(), packet.begin() + kPayloadOffset);
    return SealPacket(packet, body);
}

bool PacketCrcMatches(std::span<const std::uint8_t> packet) {
    const std::size_t n = packet.size();
    // At least one byte must precede the CRC, or n - 3 would wrap. For n = 10 the CRC covers bytes
    // 0..7 and is stored at 8 and 9.
    if (n < kPacketCrcSize + 1) return false;
    const std::uint16_t stored = GetLe16(packet, n - 2);
    return CalcPacketCrc(packet, 0, n - 3) == stored;
}

} // namespace korvel::link
