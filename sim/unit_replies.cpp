/*
 * Builds a simulated unit's answers as plain packets ending in a CRC; EncodeWire turns a finished
 * packet into its wire form. A status reply is a data reply with a two-byte payload, so both echo
 * the request in one place. Identity replies and progress reports are laid out field by field and
 * then sealed.
 */
#include "unit_replies.h"

#include <algorithm>
#include <array>

#include "link/byte_order.h"
#include "link/frame_codec.h"
#include "link/packet_header.h"
#include "link/progress_report.h"
#include "link/protocol.h"

namespace korvel::sim {

std::vector<std::uint8_t> BuildIdentityReply(std::string_view identityText, bool validCrc) {
    static_assert(link::kPacketHeaderSize + kIdentityReservedBytes == link::kIdentityTextOffset);
    // The length field has 16 bits, so a text of 70000 bytes is cut to 65535; the copy below uses
    // the same n, which keeps field and text in step.
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(identityText.size(), 0xFFFF));
    // Sized up front: GCC 12 misreads growing a small vector as an overflow.
    std::vector<std::uint8_t> packet(link::kIdentityTextOffset + n + 1 + link::kPacketCrcSize, 0);
    const auto& id = link::kIdentifyBody;
    link::WritePacketHeader(packet,
                            {.command = id[0], .parameter = link::GetLe16(id, 1), .length = n});
    std::copy_n(identityText.begin(), n, packet.begin() + link::kIdentityTextOffset);
    // Sealed only once the text is in place, since the CRC covers it; the inversion must come
    // after, or sealing would overwrite it.
    link::SealPacket(packet, packet.size() - link::kPacketCrcSize);
    if (!validCrc) {
        packet[packet.size() - 2] ^= 0xFF;
        packet[packet.size() - 1] ^= 0xFF;
    }
    return packet;
}

std::vector<std::uint8_t> BuildStatusReply(std::span<const std::uint8_t> request,
                                           std::uint8_t result) {
    const std::array<std::uint8_t, 2> payload{result, 0};
    return BuildDataReply(request, payload);
}

std::vector<std::uint8_t> BuildDataReply(std::span<const std::uint8_t> request,
                                         std::span<const std::uint8_t> data) {
    // The request's bytes 0..5 come back as they were, however short it was.
    link::PacketHeader header =
        link::ReadPacketHeader(request.first(std::min<std::size_t>(request.size(), 6)));
    // Only bytes 0..5 were read, so the request's own length field never reaches the reply's
    // header.
    std::vector<std::uint8_t> packet(link::kPacketHeaderSize + data.size() + link::kPacketCrcSize);
    link::BuildPacket(packet, header, data);
    return packet;
}

std::vector<std::uint8_t> BuildProgressReport(std::uint8_t stage, std::uint8_t result,
                                              std::uint16_t step, std::uint16_t steps) {
    std::vector<std::uint8_t> packet(link::kReportSize + link::kPacketCrcSize, 0);
    link::WriteProgressReport(std::span(packet).first<link::kReportSize>(),
                              {.stage = stage, .result = result, .step = step, .steps = steps});
    link::SealPacket(packet, link::kReportSize);
    return packet;
}

std::vector<std::uint8_t> EncodeWire(std::span<const std::uint8_t> packet) {
    // Room for the worst case: a 10-byte packet with every byte escaped takes 20, plus 2
    // delimiters and the trailer. EncodeFrame returns the length used.
    std::vector<std::uint8_t> wire(2 * packet.size() + 2 + link::kTrailerLength);
    wire.resize(link::EncodeFrame(packet, wire));
    return wire;
}

} // namespace korvel::sim
