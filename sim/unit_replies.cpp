#include "unit_replies.h"

#include <algorithm>

#include "link/frame_codec.h"
#include "link/packet_crc.h"
#include "link/protocol.h"

namespace korvel::sim {

void AppendCrc(std::vector<std::uint8_t>& packet) {
    const std::uint16_t crc =
        packet.empty() ? 0 : link::CalcPacketCrc(packet, 0, packet.size() - 1);
    packet.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    packet.push_back(static_cast<std::uint8_t>(crc >> 8));
}

std::vector<std::uint8_t> BuildIdentityReply(std::string_view identityText) {
    static_assert(link::kPacketHeaderSize + kIdentityReservedBytes == link::kIdentityTextOffset);
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(identityText.size(), 0xFFFF));
    // Sized up front: GCC 12 misreads growing a small vector as an overflow.
    std::vector<std::uint8_t> packet(link::kIdentityTextOffset + n + 1, 0);
    std::copy(link::kIdentifyBody.begin(), link::kIdentifyBody.end(), packet.begin());
    packet[3] = link::kProgrammerModelCode;
    packet[6] = static_cast<std::uint8_t>(n & 0xFF);
    packet[7] = static_cast<std::uint8_t>(n >> 8);
    std::copy_n(identityText.begin(), n, packet.begin() + link::kIdentityTextOffset);
    AppendCrc(packet);
    return packet;
}

std::vector<std::uint8_t> BuildStatusReply(std::span<const std::uint8_t> request,
                                           std::uint8_t result) {
    std::vector<std::uint8_t> packet(link::kPacketHeaderSize, 0);
    std::copy_n(request.begin(), std::min<std::size_t>(request.size(), 6), packet.begin());
    packet[6] = 2;
    packet[7] = 0;
    packet.push_back(result);
    packet.push_back(0);
    AppendCrc(packet);
    return packet;
}

std::vector<std::uint8_t> EncodeWire(std::span<const std::uint8_t> packet) {
    std::vector<std::uint8_t> wire(2 * packet.size() + 2 + link::kTrailerLength);
    wire.resize(link::EncodeFrame(packet, wire));
    return wire;
}

} // namespace korvel::sim
