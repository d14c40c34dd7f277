#include "app/cli/cli_session.h"

namespace korvel::app::cli {

CliSession::CliSession(CliIo& io, std::vector<std::string> portPatterns)
    : io_(io), source_(std::move(portPatterns)), surface_(io),
      session_(ports_, source_, surface_, clock_) {
    ConnectToEngine(ports_, session_.engine());
}

CliSession::~CliSession() {
    // The ports close however the command ended.
    session_.Shutdown();
}

} // namespace korvel::app::cli
