#pragma once
// Requests with a chip block, laid out as the program's encoders lay them
// out, and the replies decoded as the program decodes them.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "link/byte_order.h"
#include "link/chip_block.h"
#include "link/download_mask.h"
#include "link/frame_codec.h"
#include "link/packet_header.h"
#include "link/protocol.h"
#include "link/request_layout.h"
#include "link/setup_block.h"
#include "unit.h"

namespace korvel::sim::testing {

// The chip a request describes, with the settings bytes the unit acts on.
struct ChipSpec {
    std::uint8_t familyCode = 0x00;
    std::uint32_t flashBytes = 32 * 1024;
    std::uint32_t flashStart = 0;
    std::uint16_t nvmSize = 0;
    std::uint32_t nvmStart = 0;
    std::uint8_t memoryFlags = 0x40;
    std::uint8_t checkFlags = 0;
    std::uint8_t levelFlags = 0;
    // Settle times: power up and down in 10 ms, chip out and in in 30 ms.
    std::uint8_t powerUpDelay = 0;
    std::uint8_t powerDownDelay = 0;
    std::uint8_t insertDelay = 0;
    std::uint8_t removeDelay = 0;
};

// One of each family, with the catalogue's geometry.
inline const ChipSpec kLks{.nvmSize = 1024};
inline const ChipSpec kCpt{.familyCode = 0x40, .flashStart = 0x08000000, .nvmStart = 0x08010000};
inline const ChipSpec kFg{
    .familyCode = 0x10, .flashBytes = 64 * 1024, .flashStart = 0x08000000, .nvmStart = 0x08010000};
inline const ChipSpec kSc{.familyCode = 0x80, .nvmSize = 512};

inline link::ChipBlock ChipBlockOf(const ChipSpec& chip) {
    return {.programmerModelCode = link::kProgrammerModelCode,
            .familyCode = chip.familyCode,
            .randomByte = 0x77,
            .flashBytes = chip.flashBytes,
            .flashSizeKB = static_cast<std::uint16_t>(chip.flashBytes / 1024),
            .nvmSize = chip.nvmSize,
            .nvmStart = chip.nvmStart,
            .levelFlags = chip.levelFlags,
            .memoryFlags = chip.memoryFlags,
            .checkFlags = chip.checkFlags,
            .flashStart = chip.flashStart,
            .powerUpDelay = chip.powerUpDelay,
            .powerDownDelay = chip.powerDownDelay,
            .insertDelay = chip.insertDelay,
            .removeDelay = chip.removeDelay};
}

inline std::vector<std::uint8_t> ChipBlock(const ChipSpec& chip) {
    std::vector<std::uint8_t> b(link::kChipBlockSize, 0);
    link::WriteChipBlock(std::span(b).first<link::kChipBlockSize>(), ChipBlockOf(chip));
    return b;
}

// A sealed packet: header, `payload`, CRC.
inline std::vector<std::uint8_t> Packet(std::uint8_t command, std::uint16_t parameter,
                                        std::span<const std::uint8_t> payload,
                                        std::uint8_t familyCode = 0) {
    std::vector<std::uint8_t> p(link::kPacketHeaderSize + payload.size() + link::kPacketCrcSize);
    link::BuildPacket(p, {command, parameter, link::kProgrammerModelCode, familyCode, 0, 0},
                      payload);
    return p;
}

// A request carrying a chip block at payload offset 0, then `data`, padded
// with zeros to `payloadLength`.
inline std::vector<std::uint8_t> ChipRequest(std::uint8_t command, std::uint16_t parameter,
                                             const ChipSpec& chip, std::size_t payloadLength,
                                             std::span<const std::uint8_t> data = {}) {
    std::vector<std::uint8_t> payload = ChipBlock(chip);
    payload.insert(payload.end(), data.begin(), data.end());
    payload.resize(payloadLength, link::kUndefinedRequestByte);
    return Packet(command, parameter, payload, chip.familyCode);
}

inline std::vector<std::uint8_t> Short(std::uint8_t command, std::uint16_t parameter,
                                       const ChipSpec& chip) {
    return ChipRequest(command, parameter, chip, link::kShortPayload);
}

inline std::vector<std::uint8_t> Block(std::uint8_t command, std::uint16_t blockIndex,
                                       const ChipSpec& chip, std::span<const std::uint8_t> data) {
    return ChipRequest(command, blockIndex, chip, link::kBlockPayload, data);
}

inline std::vector<std::uint8_t> ReadAddress(const ChipSpec& chip, std::uint32_t address,
                                             std::uint16_t length) {
    auto p =
        ChipRequest(link::kCmdChipFunction, link::kSubReadAddress, chip, link::kReadAddressPayload);
    link::PutLe32(p, link::kReadAddressAt, address);
    link::PutLe16(p, link::kReadLengthAt, length);
    link::SealPacket(p, p.size() - link::kPacketCrcSize);
    return p;
}

// A setup block for `chip` with its CRC and sum, and the download request
// carrying it twice, masked with `parameter`.
// `limit`: the most chips the unit may program on its own.
inline std::vector<std::uint8_t> SetupBlockFor(const ChipSpec& chip,
                                               std::optional<std::uint32_t> limit = {}) {
    link::SetupBlock s;
    s.chip = ChipBlockOf(chip);
    if (limit) {
        s.limitEnable = 0x0F;
        s.limitCount = *limit;
    }
    for (std::size_t i = 0; i < s.randomBytes.size(); ++i)
        s.randomBytes[i] = static_cast<std::uint8_t>(i * 7);
    std::vector<std::uint8_t> b(link::kSetupBlockSize, 0);
    link::WriteSetupBlock(std::span(b).first<link::kSetupBlockSize>(), s);
    return b;
}

inline std::vector<std::uint8_t> DownloadRequest(std::span<const std::uint8_t> first,
                                                 std::span<const std::uint8_t> second,
                                                 std::uint16_t parameter = 0) {
    std::vector<std::uint8_t> payload(first.begin(), first.end());
    payload.insert(payload.end(), second.begin(), second.end());
    link::MaskDownloadPayload(payload, parameter);
    return Packet(link::kCmdDownloadHeader, parameter, payload);
}

inline std::vector<std::uint8_t> FinishRestart(std::array<std::uint8_t, 5> guard) {
    std::vector<std::uint8_t> p(12, 0);
    p[0] = link::kCmdFinishRestart;
    std::copy(guard.begin(), guard.end(), p.begin() + 1);
    p[6] = 2;
    link::SealPacket(p, 10);
    return p;
}

inline std::vector<std::uint8_t> Wire(std::span<const std::uint8_t> packet) {
    std::vector<std::uint8_t> wire(2 * packet.size() + 2 + link::kTrailerLength);
    wire.resize(link::EncodeFrame(packet, wire));
    return wire;
}

// The reply to one request, decoded and checked as the program's receive
// path does: `result` is CheckFrame's verdict (0 for data), `data` the payload.
struct Decoded {
    std::uint8_t result = 0xFF;
    std::vector<std::uint8_t> packet;
    std::vector<std::uint8_t> data;
};

inline Decoded DecodeReply(std::span<const std::uint8_t> wire) {
    Decoded d;
    std::vector<std::uint8_t> frame(link::kMaxWireSize);
    std::size_t scan = 0;
    std::size_t length = 0;
    if (!link::ExtractFrame(wire, scan, frame, length)) return d;
    d.packet.resize(link::kMaxPacketSize);
    std::size_t decoded = 0;
    if (link::DecodeFrame(frame, length, d.packet, decoded) != 0) return d;
    d.packet.resize(decoded);
    d.result = link::CheckFrame(d.packet);
    if (decoded >= link::kPacketHeaderSize + link::kPacketCrcSize)
        d.data.assign(d.packet.begin() + link::kPayloadOffset, d.packet.end() - 2);
    return d;
}

// Sends one request packet to `unit` and decodes its single reply.
inline Decoded Ask(Unit& unit, std::span<const std::uint8_t> packet) {
    const auto replies = unit.Receive(Wire(packet));
    if (replies.size() != 1) return {};
    return DecodeReply(replies[0].wire);
}

} // namespace korvel::sim::testing
