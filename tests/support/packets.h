#pragma once
// Builders of packets and wire frames for the link tests.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "link/frame_codec.h"
#include "link/packet_crc.h"
#include "link/protocol.h"

namespace korvel::testing {

using Bytes = std::vector<std::uint8_t>;

// A packet with header, payload and a correct CRC.
inline Bytes MakePacket(std::uint8_t command, const Bytes& payload,
                        std::uint16_t lengthField = 0xFFFF) {
    const auto n = static_cast<std::uint16_t>(lengthField == 0xFFFF ? payload.size() : lengthField);
    // Sized up front: GCC 12 misreads growing a small vector as an overflow.
    Bytes p(8 + payload.size() + 2);
    p[0] = command;
    p[3] = link::kProgrammerModelCode;
    p[6] = static_cast<std::uint8_t>(n);
    p[7] = static_cast<std::uint8_t>(n >> 8);
    if (!payload.empty()) std::memcpy(p.data() + 8, payload.data(), payload.size());
    const std::uint16_t crc = link::CalcPacketCrc(p, 0, p.size() - 3);
    p[p.size() - 2] = static_cast<std::uint8_t>(crc);
    p[p.size() - 1] = static_cast<std::uint8_t>(crc >> 8);
    return p;
}

inline Bytes Wire(const Bytes& packet) {
    Bytes w(2 * packet.size() + 16);
    w.resize(link::EncodeFrame(packet, w));
    return w;
}

// An identity reply carrying `text` at the identity offset.
inline Bytes IdentityReply(std::string_view text) {
    Bytes p(link::kIdentityTextOffset + text.size() + 1, 0);
    p[0] = 0xA3;
    p[1] = 0xA5;
    p[2] = 0x35;
    p[6] = static_cast<std::uint8_t>(text.size());
    p[7] = static_cast<std::uint8_t>(text.size() >> 8);
    std::copy(text.begin(), text.end(), p.begin() + link::kIdentityTextOffset);
    const std::uint16_t crc = link::CalcPacketCrc(p, 0, p.size() - 1);
    p.push_back(static_cast<std::uint8_t>(crc));
    p.push_back(static_cast<std::uint8_t>(crc >> 8));
    return p;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace korvel::testing
