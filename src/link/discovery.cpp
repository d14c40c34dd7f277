/*
 * Binds channels to serial ports by position: channel i gets entry i of the sorted port list. At
 * start-up the ports are listed and the channel count is fixed, then the pending discovery closes
 * the channels, lists again, opens each port and sends the identify request. The replies come back
 * later through HandleIdentityReply, which decides whether a channel counts as connected. All
 * functions work on the caller's LinkState and report changes through LinkEvents.
 */
#include "link/discovery.h"

#include <algorithm>
#include <cstring>

#include "link/frame_codec.h"
#include "link/identity.h"
#include "link/packet_header.h"
#include "link/request_encoders.h"

namespace korvel::link {

void EnumeratePorts(LinkState& link, PortSource& source) {
    // Appends to whatever the list holds, so callers clear it first.
    for (auto& name : source.usablePorts())
        link.portList.push_back(std::move(name));
    // Sorting must precede unique, which drops only adjacent duplicates. The order is that of
    // text: COM10 comes before COM2, and the list's text then shows COM2, the last entry.
    std::sort(link.portList.begin(), link.portList.end());
    link.portList.erase(std::unique(link.portList.begin(), link.portList.end()),
                        link.portList.end());
    link.portListText = link.portList.empty() ? std::string(kNoPortText) : link.portList.back();
}

bool SendIdentify(LinkState& link, int c, SerialPorts& ports) {
    auto& tx = link.channels[static_cast<std::size_t>(c)].txBuffer;
    std::copy(kIdentifyWire.begin(), kIdentifyWire.end(), tx.begin());
    link.channels[static_cast<std::size_t>(c)].txLength =
        static_cast<std::uint16_t>(kIdentifyWire.size());
    return ports.write(c, std::span<const std::uint8_t>(tx.data(), kIdentifyWire.size()));
}

namespace {

// The common first steps of discovery and the off-line start.
void ResetChannelsAndList(LinkState& link, SerialPorts& ports, PortSource& source,
                          LinkEvents& events) {
    link.portList.clear();
    // Ports are closed before they are listed, since listing test-opens them and one still held
    // here could fail that test.
    for (int c = 0; c < link.channelCount; ++c) {
        ChannelLink& ch = link.channels[static_cast<std::size_t>(c)];
        ch.rxCount = 0;
        ch.connected = false;
        events.channelReset(c);
        ports.close(c);
    }
    EnumeratePorts(link, source);
    events.portListChanged();
}

} // namespace

void DiscoverUnits(LinkState& link, SerialPorts& ports, PortSource& source, LinkEvents& events) {
    ResetChannelsAndList(link, ports, source, events);
    link.devicesFound = 0;
    // Ports beyond the channel count stay unbound, and channels beyond the port count stay closed:
    // three ports on four channels bind channels 0 to 2.
    const std::size_t n = std::min<std::size_t>(link.portList.size(), link.channelCount);
    for (std::size_t i = 0; i < n; ++i) {
        const int c = static_cast<int>(i);
        ChannelLink& ch = link.channels[i];
        events.findingDevice(c);
        ch.connected = false;
        ch.timeoutTicks = kTicksOnDiscovery;
        ch.portName = link.portList[i];
        // Our open returns only once the port is ready, so the identify
        // request can follow at once.
        if (ports.open(c, ch.portName) && ports.isOpen(c)) SendIdentify(link, c, ports);
    }
}

void HandleIdentityReply(LinkState& link, int c, LinkEvents& events) {
    ChannelLink& ch = link.channels[static_cast<std::size_t>(c)];
    // A copy, because DecodeFrame lowers the count as it consumes source bytes; ch.frameLength
    // keeps its value although the bytes in frameBuffer have moved.
    std::size_t sourceCount = ch.frameLength;
    std::size_t decoded = 0;
    if (DecodeFrame(std::span(ch.frameBuffer), sourceCount, std::span(ch.packetBuffer), decoded) !=
        0)
        return;
    ch.packetLength = static_cast<std::uint16_t>(decoded);
    const std::span<const std::uint8_t> packet(ch.packetBuffer.data(), decoded);
    // Passed on before the identity check, so a progress report neither connects nor rejects the
    // channel.
    if (packet[0] == kProgressReportMarker) {
        events.progressReport(c, packet);
        return;
    }
    // The units need not seal their identity reply with a valid CRC: it is
    // judged on its content alone, at its first answer.
    IdentityText text{};
    std::copy(kIdentityPrefix.begin(), kIdentityPrefix.end(), text.begin());
    const std::uint8_t result =
        CheckIdentity(packet, text, kIdentityTextOffset, link.firmwareFileVersion);
    if (result == kIdentityAccepted) {
        ch.connected = true;
        ch.timeoutTicks = kTicksOnDiscovery;
        ++link.devicesFound;
        events.deviceFound(c, std::string_view(text.data()));
    } else if (result == kIdentityOlderFirmware) {
        // Neither connected nor devicesFound changes here; discovery has already set connected to
        // false.
        events.olderFirmwareFound(c);
    } else {
        ch.connected = false;
        events.deviceRejected(c);
    }
}

void HandleHangup(LinkState& link, int c, SerialPorts& ports, LinkEvents& events) {
    ChannelLink& ch = link.channels[static_cast<std::size_t>(c)];
    ports.close(c);
    ch.connected = false;
    // The channel's own port leaves the list. Going by position instead would
    // take a neighbour's entry once an earlier one has gone.
    const auto it = std::find(link.portList.begin(), link.portList.end(), ch.portName);
    // A port no longer listed raises no event, so a repeated hang-up does not report the list as
    // changed again.
    if (it != link.portList.end()) {
        link.portList.erase(it);
        if (link.portList.empty()) link.portListText = std::string(kConnectDeviceText);
        events.portListChanged();
    }
}

void HandleReceiveError(LinkState& link, int c) {
    ChannelLink& ch = link.channels[static_cast<std::size_t>(c)];
    ch.rxCount = 0;
}

void ReopenPortsForOffline(LinkState& link, SerialPorts& ports, PortSource& source,
                           LinkEvents& events) {
    ResetChannelsAndList(link, ports, source, events);
    const std::size_t n = std::min<std::size_t>(link.portList.size(), link.channelCount);
    for (std::size_t i = 0; i < n; ++i) {
        const int c = static_cast<int>(i);
        ChannelLink& ch = link.channels[i];
        ch.timeoutTicks = kTicksOnOfflineStart;
        ch.portName = link.portList[i];
        // The order of the tests matters: open runs for every channel, while only channel 0 goes
        // on to send the restart. With i == 0 first, the other ports would stay closed.
        if (ports.open(c, ch.portName) && i == 0 && ports.isOpen(c))
            SendFinishRestart(link, c, ports);
    }
}

void CloseAllPorts(SerialPorts& ports) {
    for (int c = 0; c < static_cast<int>(kMaxChannels); ++c)
        if (ports.isOpen(c)) ports.close(c);
}

std::size_t PrepareStartupDiscovery(LinkState& link, PortSource& source, LinkEvents& events) {
    link.portList.clear();
    EnumeratePorts(link, source);
    events.portListChanged();
    // Later discoveries keep this count and do not work it out again: five ports here give eight
    // channels even if fewer are listed afterwards.
    link.channelCount = ChannelCountFor(link.portList.size());
    link.discoveryPending = true;
    return link.portList.size();
}

bool RunPendingDiscovery(LinkState& link, SerialPorts& ports, PortSource& source,
                         LinkEvents& events) {
    if (!link.discoveryPending) return false;
    // Cleared before discovery runs, so a call made from one of its events finds nothing pending
    // and does not start a second run.
    link.discoveryPending = false;
    // Discovery lists the ports itself; listing them once before it, too,
    // would only test-open every port twice.
    DiscoverUnits(link, ports, source, events);
    return true;
}

} // namespace korvel::link
