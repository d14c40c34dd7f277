#pragma once
// What the link tells the rest of the program. The operations room turns these
// into message lines, gauges and the response dispatch.

#include <cstdint>
#include <span>
#include <string_view>

namespace korvel::link {

class LinkEvents {
public:
    virtual ~LinkEvents() = default;
    virtual void portListChanged() = 0;
    // Discovery and the off-line start drop whatever the channel was doing:
    // its operation ends unannounced, its gauge goes disabled, 0, blue.
    virtual void channelReset(int channel) = 0;
    virtual void findingDevice(int channel) = 0;
    // The unit's identity was accepted: the channel is connected and idle.
    virtual void deviceFound(int channel, std::string_view identity) = 0;
    virtual void deviceRejected(int channel) = 0;
    virtual void olderFirmwareFound(int channel) = 0;
    virtual void progressReport(int channel, std::span<const std::uint8_t> packet) = 0;
    virtual void decodeFailed(int channel, std::uint8_t status) = 0;
    // A reply of a connected channel: `result` is the frame check's verdict
    // (a short reply's status byte, 0 for a data reply, 0x23 for a bad CRC)
    // and `packet` the decoded packet it was read from.
    virtual void replyReceived(int channel, std::uint8_t result,
                               std::span<const std::uint8_t> packet) = 0;
};

} // namespace korvel::link
