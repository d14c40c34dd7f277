#pragma once
// The run of one command line: the session over the real serial ports, built
// as the window builds its own, with the command line's surface.

#include <string>
#include <vector>

#include "app/cli/cli_command.h"
#include "app/cli/cli_ports.h"
#include "app/cli/cli_surface.h"
#include "app/cli/run_summary.h"
#include "app/cli/unit_discovery.h"
#include "app/qt_serial_ports.h"
#include "app/signal_stop.h"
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
    CliPortSource& portSource() { return source_; }
    const CliPortSource& portSource() const { return source_; }
    // What discovery found, one seat per channel.
    std::vector<PortSeat>& seats() { return seats_; }
    const std::vector<PortSeat>& seats() const { return seats_; }

    // SIGINT or SIGTERM came: every running channel was stopped and every
    // wait ends; the command prints its summary and returns at once. 0 while
    // none came, else the exit status (130, 143).
    int signalStatus() const { return signals_.exitStatus(); }
    // Stops as the signal asks now, when a wait outside the event loop
    // ended because of it.
    void TakeSignal() { signals_.TakeNow(); }

    // The summary of the run on the units, for --summary-json.
    RunSummary& summary() { return summary_; }
    bool summarised() const { return summarised_; }
    void markSummarised() { summarised_ = true; }

private:
    void StopOnSignal();

    CliIo& io_;
    QtSerialPorts qtPorts_;
    CliPortSource source_;
    CliSerialPorts ports_;
    SystemClock clock_;
    CliSurface surface_;
    operations::Session session_;
    std::vector<PortSeat> seats_;
    RunSummary summary_;
    bool summarised_ = false;
    SignalStop signals_;
};

} // namespace korvel::app::cli
