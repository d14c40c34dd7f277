#include "link/channel_state.h"

namespace korvel::link {

void ChannelState::Reset() {
    portName.clear();
    connected = false;
    busy = false;
    currentOperation = kOperationIdle;
    timeoutTicks = 0;
    timedGauge = false;
    blockIndex = 0;
    blockCount = 0;
    autoSequence = false;
    offlineOkCount = 0;
    offlineFailCount = 0;
    rxCount = 0;
    frameLength = 0;
    packetLength = 0;
}

std::uint8_t ChannelCountFor(std::size_t listedPorts) {
    return listedPorts <= 4 ? 4 : 8;
}

} // namespace korvel::link
