/*
 * Returns a channel's link record to its idle state and picks the channel count from the ports
 * listed.
 */
#include "link/channel_state.h"

namespace korvel::link {

void ChannelLink::Reset() {
    portName.clear();
    connected = false;
    timeoutTicks = 0;
    rxCount = 0;
    frameLength = 0;
    packetLength = 0;
    txLength = 0;
}

std::uint8_t ChannelCountFor(std::size_t listedPorts) {
    return listedPorts <= 4 ? 4 : 8;
}

} // namespace korvel::link
