#pragma once
// The program's own receive path, driven with a unit's output, recording what
// it would tell the rest of the program.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link/channel_state.h"
#include "link/frame_codec.h"
#include "link/link_events.h"
#include "link/packet_header.h"
#include "link/receive_path.h"

namespace korvel::sim::testing {

struct ProgramSide : link::LinkEvents {
    link::LinkState link;
    std::vector<std::string> found; // identities accepted
    int rejected = 0;
    int olderFirmware = 0;
    std::vector<std::uint8_t> results; // result codes of replies on a connected channel
    std::vector<std::uint8_t> decodeFailures;
    std::vector<std::vector<std::uint8_t>> reports; // off-line progress reports

    explicit ProgramSide(bool connected = false) { link.channels[0].connected = connected; }
    void setFirmwareFileVersion(std::string_view v) {
        link.firmwareFileVersion.fill('\0');
        std::copy(v.begin(), v.end(), link.firmwareFileVersion.begin());
    }
    void receive(std::span<const std::uint8_t> bytes) { link::ReceiveChunk(link, 0, bytes, *this); }
    // The packet decoded last (the reply itself, once a reply arrived).
    std::vector<std::uint8_t> lastPacket() const {
        const auto& ch = link.channels[0];
        return {ch.packetBuffer.begin(), ch.packetBuffer.begin() + ch.packetLength};
    }

    void portListChanged() override {}
    void channelReset(int) override {}
    void findingDevice(int) override {}
    void deviceFound(int, std::string_view identity) override { found.emplace_back(identity); }
    void deviceRejected(int) override { ++rejected; }
    void olderFirmwareFound(int) override { ++olderFirmware; }
    void progressReport(int, std::span<const std::uint8_t> packet) override {
        reports.emplace_back(packet.begin(), packet.end());
    }
    void decodeFailed(int, std::uint8_t status) override { decodeFailures.push_back(status); }
    void replyReceived(int, std::uint8_t result, std::span<const std::uint8_t>) override {
        results.push_back(result);
    }
};

// The wire form of a request as the program builds it: header, zero payload
// of `payloadLength` bytes, CRC, frame. `badCrc` flips the CRC.
inline std::vector<std::uint8_t> RequestWire(std::uint8_t command, std::uint16_t parameter,
                                             std::array<std::uint8_t, 3> headerBytes,
                                             std::size_t payloadLength, bool badCrc = false) {
    std::vector<std::uint8_t> p(link::kPacketHeaderSize + payloadLength + link::kPacketCrcSize, 0);
    link::WritePacketHeader(p, {command, parameter, headerBytes[0], headerBytes[1], headerBytes[2],
                                static_cast<std::uint16_t>(payloadLength)});
    link::SealPacket(p, p.size() - link::kPacketCrcSize);
    if (badCrc) {
        p[p.size() - 2] ^= 0x01;
        p[p.size() - 1] ^= 0x01;
    }
    std::vector<std::uint8_t> wire(2 * p.size() + 7);
    wire.resize(link::EncodeFrame(p, wire));
    return wire;
}

} // namespace korvel::sim::testing
