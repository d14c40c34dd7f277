#pragma once
// The narrow interfaces through which the link acts on the world.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvel::link {

// The eight port components, addressed by channel index 0..7.
class SerialPorts {
public:
    virtual ~SerialPorts() = default;
    // Opens exclusively with the unit's line settings. A port that cannot be
    // opened stays closed and reports a hang-up of its channel afterwards.
    virtual bool open(int channel, const std::string& name) = 0;
    virtual void close(int channel) = 0; // nothing when closed
    virtual bool isOpen(int channel) const = 0;
    // Queues the bytes; false when the port is closed or the span is empty.
    virtual bool write(int channel, std::span<const std::uint8_t> bytes) = 0;
};

// Lists the ports usable right now (not held by another program).
class PortSource {
public:
    virtual ~PortSource() = default;
    virtual std::vector<std::string> usablePorts() = 0;
};

} // namespace korvel::link
