#pragma once
// Binding channels to ports: listing, discovery, identity replies, hang-ups,
// receive errors, the off-line start's port handling and closing all ports.

#include "link/channel_state.h"
#include "link/link_events.h"
#include "link/serial_ports.h"

namespace korvel::link {

inline constexpr std::string_view kNoPortText = "无可用的串口";
inline constexpr std::string_view kConnectDeviceText = "请连接设备......";

// Appends the usable ports, sorted, and sets the list's text.
void EnumeratePorts(LinkState& link, PortSource& source);

// Writes the identify request of channel c; returns the write result.
bool SendIdentify(LinkState& link, int c, SerialPorts& ports);

void DiscoverUnits(LinkState& link, SerialPorts& ports, PortSource& source, LinkEvents& events);

// For a frame of a channel that is not connected.
void HandleIdentityReply(LinkState& link, int c, LinkEvents& events);

void HandleHangup(LinkState& link, int c, SerialPorts& ports, LinkEvents& events);
// Drops the bytes held for channel c; ending its operation is the caller's.
void HandleReceiveError(LinkState& link, int c);

// The port handling of the off-line start: reopen the ports without
// identifying, and restart the unit on channel 0.
void ReopenPortsForOffline(LinkState& link, SerialPorts& ports, PortSource& source,
                           LinkEvents& events);

// Closes every one of the eight ports that is open, whatever channelCount is.
void CloseAllPorts(SerialPorts& ports);

// First showing of the window: lists the ports, fixes channelCount and sets the
// discovery-pending flag. Returns the number of ports listed.
std::size_t PrepareStartupDiscovery(LinkState& link, PortSource& source, LinkEvents& events);

// The one-shot start-up timer: runs discovery once when it is pending.
// Returns true when it ran.
bool RunPendingDiscovery(LinkState& link, SerialPorts& ports, PortSource& source,
                         LinkEvents& events);

} // namespace korvel::link
