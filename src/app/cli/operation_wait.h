#pragma once
// Waiting on the event loop for the channels an operation started, with the
// engine's 10 ms watchdog tick running, until they are all idle or the
// deadline passes.

#include <QEventLoop>
#include <QTimer>
#include <array>
#include <string>

#include "app/cli/cli_command.h"
#include "link/channel_state.h"
#include "operations/engine.h"

namespace korvel::app::cli {

enum class ChannelEnd { NotStarted, Busy, Ok, Failed };

class OperationWait : public operations::EngineObserver {
public:
    // Takes the channels busy now as the started ones.
    explicit OperationWait(operations::Engine& engine);

    // From now on, an operation that begins on an idle channel is waited
    // for too (the upgrades discovery starts on older units).
    void followNewOperations();

    void run(int waitMs);
    bool anyStarted() const;
    ChannelEnd end(int c) const { return ends_[static_cast<std::size_t>(c)]; }
    // Why a failed channel failed (the failure's message), empty otherwise.
    const std::string& why(int c) const { return whys_[static_cast<std::size_t>(c)]; }

private:
    void stepStarted(int c, bool first) override;
    void operationFinished(int c, bool failed) override;
    void allChannelsIdle() override { loop_.quit(); }
    void onTick();
    bool done() const;

    operations::Engine& engine_;
    operations::Engine::Subscription following_;
    bool followingNew_ = false;
    std::array<ChannelEnd, link::kMaxChannels> ends_{};
    std::array<std::string, link::kMaxChannels> whys_{};
    QEventLoop loop_;
    QTimer tick_;
    QTimer deadline_;
};

// One line per started channel, in channel order: "Channel N: OK",
// "Channel N: FAILED: why" or "Channel N: TIMED OUT" (the busy ones also
// named on stderr with `waitMs`). Returns 0 when every started channel
// ended well, else 1.
int PrintSummary(CliIo& io, const OperationWait& wait, int waitMs);

} // namespace korvel::app::cli
