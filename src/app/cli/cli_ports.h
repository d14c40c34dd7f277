#pragma once
// The ports of the command line. Every port the operator named or a pattern
// matched keeps its place among the channels even when it cannot be used,
// so that a missing or busy port does not shift the later units' channel
// numbers and its summary line can say why it has no unit. Such a port is
// never opened: another program's unit is not ours to talk to.

#include <string>
#include <vector>

#include "app/port_enumeration.h"
#include "link/serial_ports.h"

namespace korvel::app::cli {

class CliPortSource : public link::PortSource {
public:
    explicit CliPortSource(std::vector<std::string> patterns);

    // With `keep`, usablePorts() lists the named or matched ports that are
    // not usable too (not the patterns that matched nothing).
    void keepNamedPorts(bool keep) { keepNamed_ = keep; }
    std::vector<std::string> usablePorts() override;

    const std::vector<SkippedPort>& skipped() const { return inner_.skipped(); }
    // Why `path` is not usable; null when it is.
    const SkippedPort* problemOf(const std::string& path) const;

private:
    bool named(const std::string& path) const;

    std::vector<std::string> patterns_;
    LinuxPortSource inner_;
    bool keepNamed_ = false;
};

// The serial ports as the engine sees them: a port the source kept in its
// place although unusable is refused without being touched.
class CliSerialPorts : public link::SerialPorts {
public:
    CliSerialPorts(link::SerialPorts& ports, const CliPortSource& source)
        : ports_(ports), source_(source) {}
    bool open(int c, const std::string& name) override;
    void close(int c) override { ports_.close(c); }
    bool isOpen(int c) const override { return ports_.isOpen(c); }
    bool write(int c, std::span<const std::uint8_t> bytes) override {
        return ports_.write(c, bytes);
    }

private:
    link::SerialPorts& ports_;
    const CliPortSource& source_;
};

} // namespace korvel::app::cli
