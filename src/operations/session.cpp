/*
 * Wires one run's engine to the session's own parts, freezes jobs from its state and ends the run
 * once.
 */
#include "operations/session.h"

#include "operations/steps/reply_dispatch.h"

namespace korvel::operations {

Session::Session(link::SerialPorts& ports, link::PortSource& source, OperatorSurface& surface,
                 Clock& clock)
    : state_(std::make_unique<ApplicationState>()), engine_(ports, source, surface, clock) {
    engine_.setReplyDispatch(std::make_unique<SessionReplyDispatch>(*this));
    // The raw pointer must be taken before the move, which hands ownership to the engine and
    // empties `parts`.
    auto parts = std::make_unique<OfflineParts>(*this);
    offlineParts_ = parts.get();
    engine_.setProgressReports(std::move(parts));
    engine_.setFirmwareUpgrader(std::make_unique<OlderUnitUpgrader>(upgrade_));
}

Session::~Session() = default;

const Job& Session::EmptyJob() {
    static const Job empty;
    return empty;
}

void Session::FreezeJob() {
    const bool onlineSerial =
        serialLedger_ != nullptr && form_.serialNumbersOn.checked && form_.onlineSerial.checked;
    job_ = operations::FreezeJob(*state_, settings_, random_, onlineSerial);
}

void Session::Shutdown() {
    if (shutDown_) return;
    // Set before the ports close, so a call arriving during shutdown returns at once.
    shutDown_ = true;
    engine_.CloseAllPorts();
    if (shutdownLog_) shutdownLog_();
}

} // namespace korvel::operations
