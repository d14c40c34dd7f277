#include "link/receive_path.h"

#include <algorithm>
#include <cstring>

#include "link/discovery.h"
#include "link/frame_codec.h"

namespace korvel::link {

namespace {

// Decodes frameBuffer into packetBuffer; returns the decoder status.
std::uint8_t DecodeChannelFrame(ChannelLink& ch) {
    std::size_t sourceCount = ch.frameLength;
    std::size_t decoded = 0;
    const std::uint8_t status =
        DecodeFrame(std::span(ch.frameBuffer), sourceCount, std::span(ch.packetBuffer), decoded);
    ch.packetLength = static_cast<std::uint16_t>(decoded);
    return status;
}

// A "frame" of nothing but trailer bytes is the gap between two frames taken
// for one: a damaged delimiter put the receiver out of step. Its closing
// delimiter is the next frame's opening one.
bool IsTrailerOnly(const ChannelLink& ch) {
    if (ch.frameLength < 2) return false;
    for (std::size_t i = 1; i + 1 < ch.frameLength; ++i)
        if (ch.frameBuffer[i] != kTrailerByte) return false;
    return true;
}

} // namespace

void HandOffFrame(LinkState& link, int c, LinkEvents& events) {
    ChannelLink& ch = link.channels[static_cast<std::size_t>(c)];
    if (!ch.connected) {
        HandleIdentityReply(link, c, events);
        return;
    }
    const std::uint8_t status = DecodeChannelFrame(ch);
    if (status != 0) {
        events.decodeFailed(c, status);
        return;
    }
    const std::span<const std::uint8_t> packet(ch.packetBuffer.data(), ch.packetLength);
    if (packet[0] == kProgressReportMarker) {
        events.progressReport(c, packet);
        return;
    }
    events.replyReceived(c, CheckFrame(packet), packet);
}

void ReceiveChunk(LinkState& link, int c, std::span<const std::uint8_t> chunk, LinkEvents& events) {
    ChannelLink& ch = link.channels[static_cast<std::size_t>(c)];
    ch.timeoutTicks = kTicksOnReceive;
    while (!chunk.empty()) {
        // Held bytes never exceed one frame, so there is always room here.
        const std::size_t room = ch.rxBuffer.size() - ch.rxCount;
        const std::size_t take = std::min(room, chunk.size());
        std::memcpy(ch.rxBuffer.data() + ch.rxCount, chunk.data(), take);
        ch.rxCount = static_cast<std::uint16_t>(ch.rxCount + take);
        chunk = chunk.subspan(take);

        std::size_t scan = 0;
        for (;;) {
            std::size_t frameLength = 0;
            const std::span<const std::uint8_t> held(ch.rxBuffer.data(), ch.rxCount);
            if (!ExtractFrame(held, scan, std::span(ch.frameBuffer), frameLength)) break;
            ch.frameLength = static_cast<std::uint16_t>(frameLength);
            if (IsTrailerOnly(ch)) {
                --scan; // back in step: the delimiter opens the next frame
                continue;
            }
            HandOffFrame(link, c, events);
            // A handler may reset the channel (discovery, receive error).
            if (ch.rxCount == 0) {
                scan = 0;
                break;
            }
        }
        const std::size_t keep = ch.rxCount - std::min<std::size_t>(scan, ch.rxCount);
        if (keep > 0 && scan > 0) std::memmove(ch.rxBuffer.data(), ch.rxBuffer.data() + scan, keep);
        ch.rxCount = static_cast<std::uint16_t>(keep);
    }
}

} // namespace korvel::link
