#include "link/packet_header.h"

#include <algorithm>

#include "link/packet_crc.h"

namespace korvel::link {

bool WritePacketHeader(std::span<std::uint8_t> packet, const PacketHeader& header) {
    if (packet.size() < kPacketHeaderSize) return false;
    packet[kHeaderCommand] = header.command;
    packet[kHeaderParameter] = static_cast<std::uint8_t>(header.parameter & 0xFF);
    packet[kHeaderParameter + 1] = static_cast<std::uint8_t>(header.parameter >> 8);
    packet[kHeaderModelCode] = header.modelCode;
    packet[kHeaderFamilyCode] = header.familyCode;
    packet[kHeaderModelIndex] = header.modelIndex;
    packet[kHeaderLength] = static_cast<std::uint8_t>(header.length & 0xFF);
    packet[kHeaderLength + 1] = static_cast<std::uint8_t>(header.length >> 8);
    return true;
}

PacketHeader ReadPacketHeader(std::span<const std::uint8_t> packet) {
    auto at = [&](std::size_t i) -> std::uint8_t { return i < packet.size() ? packet[i] : 0; };
    PacketHeader h;
    h.command = at(kHeaderCommand);
    h.parameter = static_cast<std::uint16_t>(at(kHeaderParameter) | at(kHeaderParameter + 1) << 8);
    h.modelCode = at(kHeaderModelCode);
    h.familyCode = at(kHeaderFamilyCode);
    h.modelIndex = at(kHeaderModelIndex);
    h.length = static_cast<std::uint16_t>(at(kHeaderLength) | at(kHeaderLength + 1) << 8);
    return h;
}

std::size_t SealPacket(std::span<std::uint8_t> packet, std::size_t bodySize) {
    if (bodySize == 0 || packet.size() < bodySize + kPacketCrcSize) return 0;
    const std::uint16_t crc = CalcPacketCrc(packet, 0, bodySize - 1);
    packet[bodySize] = static_cast<std::uint8_t>(crc & 0xFF);
    packet[bodySize + 1] = static_cast<std::uint8_t>(crc >> 8);
    return bodySize + kPacketCrcSize;
}

std::size_t BuildPacket(std::span<std::uint8_t> packet, PacketHeader header,
                        std::span<const std::uint8_t> payload) {
    const std::size_t body = kPacketHeaderSize + payload.size();
    if (payload.size() > 0xFFFF || packet.size() < body + kPacketCrcSize) return 0;
    header.length = static_cast<std::uint16_t>(payload.size());
    WritePacketHeader(packet, header);
    std::copy(payload.begin(), payload.end(), packet.begin() + kPayloadOffset);
    return SealPacket(packet, body);
}

bool PacketCrcMatches(std::span<const std::uint8_t> packet) {
    const std::size_t n = packet.size();
    if (n < kPacketCrcSize + 1) return false;
    const auto stored = static_cast<std::uint16_t>(packet[n - 2] | packet[n - 1] << 8);
    return CalcPacketCrc(packet, 0, n - 3) == stored;
}

} // namespace korvel::link
