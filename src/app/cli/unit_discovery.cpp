#include "app/cli/unit_discovery.h"

#include <QEventLoop>
#include <QTimer>
#include <array>
#include <charconv>

#include "app/cli/cli_session.h"
#include "app/cli/port_report.h"
#include "operations/engine.h"

namespace korvel::app::cli {

namespace {

// Listens on the event loop until every channel that discovery opened has a
// unit or is gone, or until the deadline. A rejected frame does not end the
// wait: a later frame may still be the unit's identity, as in the window.
class UnitWait : public operations::EngineObserver {
public:
    explicit UnitWait(operations::Engine& engine) : engine_(engine) {
        for (int c = 0; c < static_cast<int>(link::kMaxChannels); ++c)
            waiting_[static_cast<std::size_t>(c)] =
                engine.ports().isOpen(c) &&
                !engine.link().channels[static_cast<std::size_t>(c)].connected;
        deadline_.setSingleShot(true);
        QObject::connect(&deadline_, &QTimer::timeout, &loop_, &QEventLoop::quit);
    }

    void run(int waitMs) {
        if (done()) return;
        const auto subscription = engine_.Observe(*this);
        deadline_.start(waitMs);
        loop_.exec();
    }

private:
    void channelSettled(int c, operations::ChannelOutcome outcome) override {
        using O = operations::ChannelOutcome;
        if (outcome == O::Connected || outcome == O::Gone)
            waiting_[static_cast<std::size_t>(c)] = false;
        if (done()) loop_.quit();
    }

    bool done() const {
        for (bool w : waiting_)
            if (w) return false;
        return true;
    }

    operations::Engine& engine_;
    std::array<bool, link::kMaxChannels> waiting_{};
    QEventLoop loop_;
    QTimer deadline_;
};

} // namespace

bool ParseWaitMs(const std::string& text, int& waitMs) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < 0 || value > kMaxWaitMs)
        return false;
    waitMs = static_cast<int>(value);
    return true;
}

int DiscoverUnits(CliSession& run, int waitMs) {
    operations::Engine& engine = run.engine();
    engine.PrepareStartupDiscovery();
    engine.RunPendingDiscovery();
    ReportPortProblems(run.io().err, run.portSource().skipped(), engine.link().portList,
                       PortUse::Discovery);
    if (engine.link().portList.empty()) {
        run.io().err << engine.link().portListText << std::endl;
        return 0;
    }
    UnitWait(engine).run(waitMs);
    return engine.link().devicesFound;
}

} // namespace korvel::app::cli
