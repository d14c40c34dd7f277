// Feeds arbitrary input to a simulated unit: either as a raw byte stream cut
// into chunks, or as a run of packets that are sealed with a good CRC first,
// so that the command set itself (not only the CRC check) sees the bytes.
// Every reply must decode, carry a good CRC (the identity reply only when the
// unit seals it) and a length field that matches.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "link/frame_codec.h"
#include "link/packet_header.h"
#include "unit.h"

namespace {

using korvel::sim::Unit;
namespace link = korvel::link;

// Every reply carries a good CRC, but the identity reply only when the unit
// is told to seal it (the units need not).
void CheckReplies(const Unit::Replies& replies, bool identityCrc) {
    std::vector<std::uint8_t> frame(link::kMaxWireSize + 64);
    std::vector<std::uint8_t> packet(link::kMaxPacketSize + 64);
    for (const auto& reply : replies) {
        std::size_t scan = 0;
        std::size_t length = 0;
        if (!link::ExtractFrame(reply.wire, scan, frame, length)) __builtin_trap();
        std::size_t decoded = 0;
        if (link::DecodeFrame(frame, length, packet, decoded) != 0) __builtin_trap();
        const auto p = std::span<const std::uint8_t>(packet).first(decoded);
        // The identify reply's length field counts its text only; every other
        // reply's counts its payload (a request that begins like the
        // identify request is answered like any other).
        const bool lengthMatches =
            link::ReadPacketHeader(p).length == decoded - link::kPacketHeaderSize - 2;
        const bool identity = !lengthMatches && std::equal(link::kIdentifyBody.begin(),
                                                           link::kIdentifyBody.end(), p.begin());
        if (!lengthMatches && !identity) __builtin_trap();
        if (link::PacketCrcMatches(p) != (identityCrc || !identity)) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    korvel::sim::UnitConfig config;
    config.identityText = "Korvel200QMT Gang Programmer V1.06, SN 00001";
    config.unitNumber = 1 + ((mode >> 4) & 7);
    config.faults.chip.protectedAtStart = (mode & 0x02) != 0;
    config.faults.chip.notBlank = (mode & 0x04) != 0;
    if (mode & 0x08) config.faults.chip.badByteAddress = 0x08000010;
    config.identityCrc = (mode & 0x80) != 0;
    Unit unit(config);

    std::size_t at = 1;
    if ((mode & 1) == 0) {
        while (at < size) {
            const std::size_t want = 1 + data[at] * 17u;
            const std::size_t take = want < size - at ? want : size - at;
            CheckReplies(unit.Receive(std::span(data + at, take)), config.identityCrc);
            at += take;
        }
        return 0;
    }
    // Packets: a 2-byte length, then that many packet bytes before the CRC.
    std::vector<std::uint8_t> packet;
    std::vector<std::uint8_t> wire(link::kMaxWireSize + 16);
    while (at + 2 <= size) {
        std::size_t body = data[at] | data[at + 1] << 8;
        at += 2;
        if (body > size - at) body = size - at;
        if (body > link::kMaxPacketSize - 2) body = link::kMaxPacketSize - 2;
        packet.assign(data + at, data + at + body);
        at += body;
        packet.resize(body + 2);
        if (link::SealPacket(packet, body) == 0) continue;
        const std::size_t n = link::EncodeFrame(packet, wire);
        if (n == 0) continue;
        CheckReplies(unit.Receive(std::span(wire).first(n)), config.identityCrc);
    }
    return 0;
}
