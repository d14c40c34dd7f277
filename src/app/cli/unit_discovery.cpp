/*
 * Runs discovery for a command-line run and records what was found at the ports. DiscoverUnits
 * starts the engine's discovery, lets UnitWait run a local event loop until the opened channels
 * settle or time runs out, and then sorts the channels into seats by kind. The seats are kept in
 * the CliSession in channel order, so seat index and channel index are the same. EnoughUnits
 * judges those seats and therefore has to be called after DiscoverUnits.
 */
#include "app/cli/unit_discovery.h"

#include <QEventLoop>
#include <QTimer>
#include <array>
#include <charconv>

#include "app/cli/cli_session.h"
#include "app/cli/port_report.h"
#include "link/discovery.h"
#include "link/identity.h"
#include "operations/engine/engine.h"

namespace korvel::app::cli {

namespace {

// The identity text of a reply the engine refused, as far as it reads as
// one; its packet is still in the channel's buffer when the refusal is told.
std::string RefusedIdentity(const link::ChannelLink& ch) {
    link::IdentityText text{}; // no prefix expected: any identity reads
    const std::uint8_t result = link::CheckIdentity(
        std::span(ch.packetBuffer.data(), ch.packetLength), text, link::kIdentityTextOffset, {});
    if (result != link::kIdentityAccepted) return {};
    return text.data();
}

// Listens on the event loop until every channel that discovery opened has a
// unit or is gone, or until the deadline. A rejected frame does not end the
// wait: a later frame may still be the unit's identity, as in the window.
class UnitWait : public operations::EngineObserver {
public:
    explicit UnitWait(operations::Engine& engine) : engine_(engine) {
        // Takes a snapshot of the channels that are open but not yet connected; the rest never
        // hold up the wait. The object must therefore be built after discovery has opened the
        // ports.
        for (int c = 0; c < static_cast<int>(link::kMaxChannels); ++c)
            waiting_[static_cast<std::size_t>(c)] =
                engine.ports().isOpen(c) &&
                !engine.link().channels[static_cast<std::size_t>(c)].connected;
        deadline_.setSingleShot(true);
        QObject::connect(&deadline_, &QTimer::timeout, &loop_, &QEventLoop::quit);
    }

    void run(int waitMs) {
        // With nothing to wait for, no outcome would come to quit the loop, and it would run on to
        // the deadline.
        if (done()) return;
        const auto subscription = engine_.Observe(*this);
        deadline_.start(waitMs);
        loop_.exec();
    }

    const std::string& refused(int c) const { return refused_[static_cast<std::size_t>(c)]; }
    bool gone(int c) const { return gone_[static_cast<std::size_t>(c)]; }

private:
    void channelSettled(int c, operations::ChannelOutcome outcome) override {
        using O = operations::ChannelOutcome;
        const auto i = static_cast<std::size_t>(c);
        if (outcome == O::Rejected) {
            const std::string text = RefusedIdentity(engine_.link().channels[i]);
            // A later readable identity replaces an earlier one, but an unreadable reply does not
            // wipe it. The channel stays in waiting_, so it can still connect before the deadline.
            if (!text.empty()) refused_[i] = text;
        }
        if (outcome == O::Gone) gone_[i] = true;
        if (outcome == O::Connected || outcome == O::Gone) waiting_[i] = false;
        if (done()) loop_.quit();
    }

    bool done() const {
        for (bool w : waiting_)
            if (w) return false;
        return true;
    }

    operations::Engine& engine_;
    std::array<bool, link::kMaxChannels> waiting_{};
    std::array<std::string, link::kMaxChannels> refused_{};
    std::array<bool, link::kMaxChannels> gone_{};
    QEventLoop loop_;
    QTimer deadline_;
};

} // namespace

bool ParseWaitMs(const std::string& text, int& waitMs) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The whole text must be a number: "500ms" stops short of the end and is refused, as are a
    // leading space and a plus sign, which from_chars does not skip. On refusal waitMs keeps the
    // caller's value.
    if (text.empty() || error != std::errc() || stop != end || value < 0 || value > kMaxWaitMs)
        return false;
    waitMs = static_cast<int>(value);
    return true;
}

std::string NoUnitText(const PortSeat& seat) {
    switch (seat.kind) {
    case PortSeat::Kind::Unit:
        return {};
    case PortSeat::Kind::Silent:
        return "silent";
    case PortSeat::Kind::Foreign:
        return seat.detail.empty() ? "an answer that is not a unit's identity"
                                   : "foreign identity \"" + seat.detail + "\"";
    case PortSeat::Kind::Unusable:
        return seat.detail;
    case PortSeat::Kind::Gone:
        return "the port hung up";
    }
    return {};
}

int DiscoverUnits(CliSession& run, int waitMs) {
    operations::Engine& engine = run.engine();
    run.portSource().keepNamedPorts(true);
    engine.PrepareStartupDiscovery();
    engine.RunPendingDiscovery();
    ReportPortProblems(run.io().err, run.portSource().skipped(), engine.link().portList,
                       PortUse::Discovery);
    std::vector<PortSeat>& seats = run.seats();
    seats.clear();
    // The smaller of the two counts bounds the seats, so the loop below reads no channel beyond
    // the ports listed or the channels in use.
    const std::size_t n = std::min<std::size_t>(
        engine.link().portList.size(), static_cast<std::size_t>(engine.link().channelCount));
    for (std::size_t c = 0; c < n; ++c)
        seats.push_back({engine.link().channels[c].portName, PortSeat::Kind::Silent, {}});
    if (seats.empty()) {
        run.io().err << engine.link().portListText << std::endl;
        return 0;
    }
    UnitWait wait(engine);
    wait.run(waitMs);
    bool anyUsable = false;
    for (std::size_t c = 0; c < seats.size(); ++c) {
        PortSeat& seat = seats[c];
        const int channel = static_cast<int>(c);
        // The order of these tests decides when several hold. A port problem comes first; a
        // connected unit counts as one even if it had a frame rejected earlier; and a channel that
        // sent a foreign identity and then hung up is reported as gone.
        if (const SkippedPort* problem = run.portSource().problemOf(seat.port)) {
            seat.kind = PortSeat::Kind::Unusable;
            seat.detail = problem->reason;
        } else if (engine.link().channels[c].connected ||
                   std::as_const(engine).channel(channel).operation.busy) {
            seat.kind = PortSeat::Kind::Unit; // an older unit is busy with its upgrade
        } else if (wait.gone(channel)) {
            seat.kind = PortSeat::Kind::Gone;
        } else if (!wait.refused(channel).empty()) {
            seat.kind = PortSeat::Kind::Foreign;
            seat.detail = wait.refused(channel);
        } else {
            seat.kind = PortSeat::Kind::Silent;
        }
        anyUsable = anyUsable || seat.kind != PortSeat::Kind::Unusable;
    }
    // As the window says it when it lists no port it can use.
    if (!anyUsable) run.io().err << link::kNoPortText << std::endl;
    // This is the engine's own count, not a count of the Unit seats; EnoughUnits makes that one
    // itself.
    return engine.link().devicesFound;
}

bool EnoughUnits(CliSession& run, int expected) {
    int found = 0;
    for (const PortSeat& seat : run.seats())
        if (seat.kind == PortSeat::Kind::Unit) ++found;
    if (found >= expected) return true;
    CliIo& io = run.io();
    const std::string command = io.command != nullptr ? std::string(io.command->name) : "";
    io.err << "korvel-qmt-cli: " << command << ": " << found << " of " << expected
           << " expected units found; nothing was sent" << std::endl;
    // A shortfall lists the seats one by one, those with a unit included. Channels are numbered
    // from 1 in the text though the index starts at 0.
    for (std::size_t c = 0; c < run.seats().size(); ++c) {
        const PortSeat& seat = run.seats()[c];
        io.err << "korvel-qmt-cli: channel " << c + 1 << " (" << seat.port << "): "
               << (seat.kind == PortSeat::Kind::Unit ? "unit found"
                                                     : "missing: " + NoUnitText(seat))
               << std::endl;
    }
    return false;
}

} // namespace korvel::app::cli
