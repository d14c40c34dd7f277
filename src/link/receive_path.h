#pragma once
#include <cstdint>
#include <span>

#include "link/channel_state.h"
#include "link/link_events.h"

namespace korvel::link {

// Runs the receive path of channel `c` for one received chunk of any size:
// accumulates, cuts out every complete frame and hands each one on, to the
// identity handling while the channel is not connected, else decoded and
// checked to the response path.
void ReceiveChunk(LinkState& link, int c, std::span<const std::uint8_t> chunk, LinkEvents& events);

// Hand-off of the frame in `frameBuffer` of channel `c`.
void HandOffFrame(LinkState& link, int c, LinkEvents& events);

} // namespace korvel::link
