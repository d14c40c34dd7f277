#include "app/cli/discover_command.h"

#include <QEventLoop>
#include <QTimer>
#include <array>
#include <charconv>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_surface.h"
#include "app/cli/port_options.h"
#include "app/port_enumeration.h"
#include "app/qt_serial_ports.h"
#include "app/system_clock.h"
#include "operations/engine.h"

namespace korvel::app::cli {

const CliOption kWaitOption{"--wait", "MS",
                            "How long discover waits for the units' answers, in milliseconds "
                            "(default 2000, at most 600000)"};

namespace {

constexpr long kMaxWaitMs = 600000;

// Waits on the event loop until every channel that discovery opened has
// answered (identity accepted or rejected) or is closed again, or until the
// deadline. Checked after each received chunk and hang-up, never polled.
class AnswerWait {
public:
    AnswerWait(QtSerialPorts& ports, const operations::Engine& engine, const CliSurface& surface)
        : ports_(ports), engine_(engine), surface_(surface),
          seenInfoChanges_(surface.infoPanelChanges()) {
        for (int c = 0; c < static_cast<int>(link::kMaxChannels); ++c)
            waiting_[static_cast<std::size_t>(c)] = ports.isOpen(c);
        // Connected after the engine, so each check sees the chunk handled.
        QObject::connect(&ports, &QtSerialPorts::dataReceived, &loop_,
                         [this](int c, const QByteArray&) { noteChunk(c); });
        QObject::connect(&ports, &QtSerialPorts::hangup, &loop_, [this](int) { quitWhenDone(); });
        deadline_.setSingleShot(true);
        QObject::connect(&deadline_, &QTimer::timeout, &loop_, &QEventLoop::quit);
    }

    void run(int waitMs) {
        if (done()) return;
        deadline_.start(waitMs);
        loop_.exec();
    }

private:
    void noteChunk(int c) {
        if (c < 0 || c >= static_cast<int>(link::kMaxChannels)) return;
        const auto i = static_cast<std::size_t>(c);
        if (engine_.link().channels[i].connected || surface_.infoPanelChanges() != seenInfoChanges_)
            waiting_[i] = false;
        seenInfoChanges_ = surface_.infoPanelChanges();
        quitWhenDone();
    }

    void quitWhenDone() {
        if (done()) loop_.quit();
    }

    bool done() const {
        for (int c = 0; c < static_cast<int>(link::kMaxChannels); ++c)
            if (waiting_[static_cast<std::size_t>(c)] && ports_.isOpen(c)) return false;
        return true;
    }

    QtSerialPorts& ports_;
    const operations::Engine& engine_;
    const CliSurface& surface_;
    long seenInfoChanges_;
    std::array<bool, link::kMaxChannels> waiting_{};
    QEventLoop loop_;
    QTimer deadline_;
};

bool ParseWait(const std::string& text, int& waitMs) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < 0 || value > kMaxWaitMs)
        return false;
    waitMs = static_cast<int>(value);
    return true;
}

} // namespace

int RunDiscoverCommand(const CliArguments& arguments, CliIo& io) {
    int waitMs = kDefaultDiscoveryWaitMs;
    if (arguments.has(kWaitOption.name) && !ParseWait(arguments.last(kWaitOption.name), waitMs))
        return UsageError(io, "--wait needs a number of milliseconds from 0 to 600000");

    LinuxPortSource source(PortPatternsFor(arguments));
    QtSerialPorts ports;
    SystemClock clock;
    CliSurface surface(io);
    operations::Engine engine(ports, source, surface, clock);
    ConnectToEngine(ports, engine);

    engine.PrepareStartupDiscovery();
    engine.RunPendingDiscovery();
    if (engine.link().portList.empty()) {
        io.err << engine.link().portListText << std::endl;
    } else {
        AnswerWait(ports, engine, surface).run(waitMs);
    }
    engine.CloseAllPorts();
    return engine.link().devicesFound > 0 ? kExitOk : kExitNothingFound;
}

} // namespace korvel::app::cli
