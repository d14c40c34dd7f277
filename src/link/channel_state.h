#pragma once
// The link part of each channel and the link state of the whole system. The
// buffers are fixed arrays: nothing on the packet path allocates.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "link/protocol.h"

namespace korvel::link {

// Receive buffer policy: rxBuffer is twice the size of frameBuffer, and any
// would-be frame longer than frameBuffer is dropped as noise, so the bytes held
// between events never exceed one frame and a new chunk always finds room
// (larger chunks are taken in pieces). frameBuffer and packetBuffer hold the
// largest frame the wire can carry (every byte of a 4170-byte packet escaped).
inline constexpr std::size_t kChannelFrameBufferSize = 8448;
inline constexpr std::size_t kChannelPacketBufferSize = 8448;
inline constexpr std::size_t kChannelRxBufferSize = 2 * kChannelFrameBufferSize;
static_assert(kChannelFrameBufferSize >= kMaxWireSize - kTrailerLength);

// The link part of a channel's record: its port, whether a unit answered, the
// receive watchdog and the buffers. The operation part (busy, the step under
// way, block counters) belongs to the operations room, so nothing here can
// change it.
struct ChannelLink {
    std::string portName;
    bool connected = false;
    std::uint16_t timeoutTicks = 0;

    std::uint16_t rxCount = 0;
    std::uint16_t frameLength = 0;
    std::uint16_t packetLength = 0; // decoded bytes of the packet received last
    std::array<std::uint8_t, kChannelRxBufferSize> rxBuffer{};
    std::array<std::uint8_t, kChannelFrameBufferSize> frameBuffer{};
    std::array<std::uint8_t, kChannelPacketBufferSize> packetBuffer{};
    std::array<std::uint8_t, kTxBufferSize> txBuffer{};
    // The wire bytes of the request sent last (0: none), kept so that an
    // exchange the line damaged can be sent again as it was.
    std::uint16_t txLength = 0;

    // Back to the state of a freshly shown window (buffers keep their bytes;
    // their counts say nothing is held).
    void Reset();
};

struct LinkState {
    std::array<ChannelLink, kMaxChannels> channels{};
    std::uint8_t channelCount = kMaxChannels;
    std::uint8_t devicesFound = 0;
    bool discoveryPending = false;
    std::array<char, kVersionTokenMax> firmwareFileVersion{}; // all zero: no file loaded
    std::vector<std::string> portList;                        // sorted, text order
    std::string portListText;                                 // the list's shown text
};

// 4 channels when at most four ports are listed at start-up, else 8.
std::uint8_t ChannelCountFor(std::size_t listedPorts);

} // namespace korvel::link
