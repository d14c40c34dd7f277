#include "app/cli/cli_session.h"

#include <QCoreApplication>
#include <csignal>

#include "operations/commands/batch.h"

namespace korvel::app::cli {

CliSession::CliSession(CliIo& io, std::vector<std::string> portPatterns)
    : io_(io), source_(std::move(portPatterns)), ports_(qtPorts_, source_), surface_(io),
      session_(ports_, source_, surface_, clock_), signals_([this] { StopOnSignal(); }) {
    ConnectToEngine(qtPorts_, session_.engine());
}

CliSession::~CliSession() {
    // The ports close however the command ended.
    session_.Shutdown();
}

void CliSession::StopOnSignal() {
    const int status = signals_.exitStatus();
    io_.err << "korvel-qmt-cli: stopped by " << SignalName(status) << std::endl;
    // As the window's Stop: nothing more is sent, every running channel ends
    // failed; the records of the chips it was working on follow from that.
    operations::StopBatch(session_);
    // Every wait of the command ends, now and later.
    QCoreApplication::exit(status);
}

} // namespace korvel::app::cli
