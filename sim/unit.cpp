#include "unit.h"

#include <algorithm>

#include "link/frame_codec.h"
#include "link/packet_header.h"
#include "unit_replies.h"

namespace korvel::sim {

namespace {

constexpr int kMaxNoiseBytes = 24;

// The identify request is the one frame without header and CRC, too short for
// the packet decoder, so it is recognised by its bytes between the delimiters.
bool IsIdentifyFrame(std::span<const std::uint8_t> frame) {
    return frame.size() == link::kIdentifyBody.size() + 2 &&
           std::equal(link::kIdentifyBody.begin(), link::kIdentifyBody.end(), frame.begin() + 1);
}

} // namespace

Unit::Unit(UnitConfig config) : config_(std::move(config)), noiseRng_(config_.noiseSeed) {}

Unit::Replies Unit::Receive(std::span<const std::uint8_t> bytes) {
    Replies out;
    rx_.insert(rx_.end(), bytes.begin(), bytes.end());
    std::size_t scan = 0;
    std::size_t frameLength = 0;
    while (link::ExtractFrame(rx_, scan, frame_, frameLength))
        HandleFrame(std::span(frame_).first(frameLength), out);
    // Keeps only an unfinished frame: noise and overlong runs are dropped by
    // the extraction, so this buffer stays below one frame buffer.
    rx_.erase(rx_.begin(), rx_.begin() + static_cast<std::ptrdiff_t>(scan));
    return out;
}

void Unit::HandleFrame(std::span<std::uint8_t> frame, Replies& out) {
    if (config_.silent) return;
    if (IsIdentifyFrame(frame)) {
        Send(BuildIdentityReply(config_.identityText), out);
        return;
    }
    std::size_t count = frame.size();
    std::size_t decoded = 0;
    // A frame that does not decode may be noise cut out of step; answering it
    // could pass for the reply to whatever the program is waiting for, so it
    // is dropped and the program's watchdog deals with a lost request.
    if (link::DecodeFrame(frame, count, packet_, decoded) != 0) return;
    const auto packet = std::span<const std::uint8_t>(packet_).first(decoded);
    if (!link::PacketCrcMatches(packet)) {
        Send(BuildStatusReply(packet, kResultCrcMismatch), out);
        return;
    }
    Send(HandleRequest(packet), out);
}

std::vector<std::uint8_t> Unit::HandleRequest(std::span<const std::uint8_t> packet) {
    // The command set is answered here one request at a time as the simulated
    // chip grows. Until a command is modelled the unit says "command not
    // recognised", as a unit whose firmware lacks it would: the program then
    // reports a clear failure instead of waiting for its watchdog.
    return BuildStatusReply(packet, kResultUnknownCommand);
}

void Unit::Send(std::span<const std::uint8_t> packet, Replies& out) {
    std::vector<std::uint8_t> wire;
    if (config_.noise) {
        std::uniform_int_distribution<int> length(1, kMaxNoiseBytes);
        std::uniform_int_distribution<int> byte(0, 0xFE);
        for (int n = length(noiseRng_); n > 0; --n) {
            auto b = static_cast<std::uint8_t>(byte(noiseRng_));
            // Any byte but the delimiter: 0xC0 itself is mapped to 0xFF.
            wire.push_back(b == link::kFrameDelimiter ? 0xFF : b);
        }
    }
    const auto frame = EncodeWire(packet);
    wire.insert(wire.end(), frame.begin(), frame.end());
    out.push_back(std::move(wire));
}

} // namespace korvel::sim
