#include "app/cli/operation_wait.h"

namespace korvel::app::cli {

namespace {
constexpr int kTickMs = 10;
}

OperationWait::OperationWait(operations::Engine& engine) : engine_(engine) {
    for (int c = 0; c < static_cast<int>(link::kMaxChannels); ++c)
        if (engine.channel(c).operation.busy) ends_[static_cast<std::size_t>(c)] = ChannelEnd::Busy;
    tick_.setInterval(kTickMs);
    QObject::connect(&tick_, &QTimer::timeout, [this] { onTick(); });
    deadline_.setSingleShot(true);
    QObject::connect(&deadline_, &QTimer::timeout, &loop_, &QEventLoop::quit);
}

void OperationWait::run(int waitMs) {
    const auto subscription = engine_.Observe(*this);
    if (!done()) {
        tick_.start();
        deadline_.start(waitMs);
        loop_.exec();
        tick_.stop();
    }
    // A channel that stopped without a finish (a receive error, a hang-up)
    // did not end well.
    for (int c = 0; c < static_cast<int>(link::kMaxChannels); ++c) {
        ChannelEnd& end = ends_[static_cast<std::size_t>(c)];
        if (end == ChannelEnd::Busy && !engine_.channel(c).operation.busy) {
            end = ChannelEnd::Failed;
            whys_[static_cast<std::size_t>(c)] = "the operation stopped without a result";
        }
    }
}

void OperationWait::operationFinished(int c, bool failed) {
    ChannelEnd& end = ends_[static_cast<std::size_t>(c)];
    if (end == ChannelEnd::NotStarted) return;
    end = failed ? ChannelEnd::Failed : ChannelEnd::Ok;
    whys_[static_cast<std::size_t>(c)] = failed ? engine_.channel(c).operation.endMessage : "";
}

void OperationWait::onTick() {
    engine_.tick();
    if (done()) loop_.quit();
}

bool OperationWait::done() const {
    for (int c = 0; c < static_cast<int>(link::kMaxChannels); ++c)
        if (ends_[static_cast<std::size_t>(c)] == ChannelEnd::Busy &&
            engine_.channel(c).operation.busy)
            return false;
    return true;
}

} // namespace korvel::app::cli
