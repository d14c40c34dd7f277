#pragma once
// Waiting on the event loop for the channels an operation started, with the
// engine's 10 ms watchdog tick running, until the engine says they have all
// ended or the deadline passes.

#include <QEventLoop>
#include <QTimer>
#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "app/cli/cli_command.h"
#include "link/channel_state.h"
#include "operations/engine/engine.h"

namespace korvel::app::cli {

enum class ChannelEnd { NotStarted, Busy, Ok, Failed, TimedOut };

class OperationWait : public operations::EngineObserver {
public:
    // Takes the channels busy now as the started ones.
    explicit OperationWait(operations::Engine& engine);

    // From now on, an operation that begins on an idle channel is waited
    // for too (the upgrades discovery starts on older units).
    void followNewOperations();

    void run(int waitMs);
    // After the deadline: every channel still running is ended, failed, with
    // a line saying so (its chip record follows from that), and counts as
    // timed out.
    void cutOff(int waitMs);

    bool anyStarted() const;
    // The --wait of the last cutOff(); 0 when nothing was cut off.
    int cutOffMs() const { return cutOffMs_; }
    ChannelEnd end(int c) const { return ends_[static_cast<std::size_t>(c)]; }
    // Why a channel failed (the failure's message), or what its good end said.
    const std::string& why(int c) const { return whys_[static_cast<std::size_t>(c)]; }
    // From the operation's start to its end (or to now); none when not started.
    std::optional<std::uint64_t> durationMs(int c) const;

private:
    using Clock = std::chrono::steady_clock;
    void stepStarted(int c, bool first) override;
    void operationFinished(int c, bool failed) override;
    void allChannelsIdle() override { loop_.quit(); }
    bool done() const;

    operations::Engine& engine_;
    operations::Engine::Subscription subscription_;
    bool followingNew_ = false;
    int cutOffMs_ = 0;
    std::array<ChannelEnd, link::kMaxChannels> ends_{};
    std::array<std::string, link::kMaxChannels> whys_{};
    std::array<Clock::time_point, link::kMaxChannels> started_{};
    std::array<std::optional<Clock::time_point>, link::kMaxChannels> ended_{};
    QEventLoop loop_;
    QTimer tick_;
    QTimer deadline_;
};

} // namespace korvel::app::cli
