#pragma once
// The run of one command line: the session over the real serial ports, built
// as the window builds its own, with the command line's surface.

#include <string>
#include <vector>

#include "app/cli/cli_command.h"
#include "app/cli/cli_surface.h"
#include "app/port_enumeration.h"
#include "app/qt_serial_ports.h"
#include "app/system_clock.h"
#include "operations/session.h"

namespace korvel::app::cli {

class CliSession {
public:
    // `portPatterns`: the --port options and KORVEL_PORTS.
    CliSession(CliIo& io, std::vector<std::string> portPatterns);
    ~CliSession();
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    CliIo& io() { return io_; }
    operations::Session& session() { return session_; }
    operations::Engine& engine() { return session_.engine(); }
    // Why ports were left out, for the commands that say so.
    const LinuxPortSource& portSource() const { return source_; }

private:
    CliIo& io_;
    QtSerialPorts ports_;
    LinuxPortSource source_;
    SystemClock clock_;
    CliSurface surface_;
    operations::Session session_;
};

} // namespace korvel::app::cli
