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
    virtual void channelReset(int channel) = 0; // discovery: gauge disabled, 0, blue
    virtual void findingDevice(int channel) = 0;
    virtual void deviceFound(int channel, std::string_view identity) = 0;
    virtual void deviceRejected(int channel) = 0;
    virtual void olderFirmwareFound(int channel) = 0;
    virtual void progressReport(int channel, std::span<const std::uint8_t> packet) = 0;
    virtual void decodeFailed(int channel, std::uint8_t status) = 0;
    virtual void replyReceived(int channel, std::uint8_t result) = 0;
};

} // namespace korvel::link
