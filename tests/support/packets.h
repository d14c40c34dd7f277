#pragma once
// Builders of packets and wire frames for the link tests.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "link/byte_order.h"
#include "link/frame_codec.h"
#include "link/packet_header.h"
#include "link/protocol.h"

namespace korvel::testing {

using Bytes = std::vector<std::uint8_t>;

// A packet with header, payload and a correct CRC. `lengthField` overrides
// the payload length written into the header.
inline Bytes MakePacket(std::uint8_t command, const Bytes& payload,
                        std::uint16_t lengthField = 0xFFFF) {
    Bytes p(link::kPacketHeaderSize + payload.size() + link::kPacketCrcSize);
    link::BuildPacket(p, {.command = command}, payload);
    if (lengthField != 0xFFFF) {
        link::PacketHeader header = link::ReadPacketHeader(p);
        header.length = lengthField;
        link::WritePacketHeader(p, header);
        link::SealPacket(p, p.size() - link::kPacketCrcSize);
    }
    return p;
}

inline Bytes Wire(const Bytes& packet) {
    Bytes w(2 * packet.size() + 16);
    w.resize(link::EncodeFrame(packet, w));
    return w;
}

// An identity reply carrying `text` at the identity offset, followed by a
// zero byte; its length field counts the text only, as the units send it.
inline Bytes IdentityReply(std::string_view text) {
    Bytes p(link::kIdentityTextOffset + text.size() + 1 + link::kPacketCrcSize, 0);
    const auto& id = link::kIdentifyBody;
    link::WritePacketHeader(p, {.command = id[0],
                                .parameter = link::GetLe16(id, 1),
                                .length = static_cast<std::uint16_t>(text.size())});
    std::copy(text.begin(), text.end(), p.begin() + link::kIdentityTextOffset);
    link::SealPacket(p, p.size() - link::kPacketCrcSize);
    return p;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace korvel::testing
