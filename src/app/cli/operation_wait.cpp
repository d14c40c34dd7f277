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

void OperationWait::followNewOperations() {
    following_ = engine_.Observe(*this);
    followingNew_ = true;
}

bool OperationWait::anyStarted() const {
    for (const ChannelEnd end : ends_)
        if (end != ChannelEnd::NotStarted) return true;
    return false;
}

void OperationWait::stepStarted(int c, bool first) {
    if (!first || !followingNew_ || c < 0 || c >= static_cast<int>(link::kMaxChannels)) return;
    ChannelEnd& end = ends_[static_cast<std::size_t>(c)];
    if (end == ChannelEnd::NotStarted) end = ChannelEnd::Busy;
}

void OperationWait::run(int waitMs) {
    operations::Engine::Subscription subscription;
    if (!followingNew_) subscription = engine_.Observe(*this);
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

int PrintSummary(CliIo& io, const OperationWait& wait, int waitMs) {
    int status = kExitOk;
    std::string stillBusy;
    for (int c = 0; c < static_cast<int>(link::kMaxChannels); ++c) {
        const char* text = nullptr;
        switch (wait.end(c)) {
        case ChannelEnd::NotStarted:
            continue;
        case ChannelEnd::Ok:
            text = "OK";
            break;
        case ChannelEnd::Failed:
            text = "FAILED";
            break;
        case ChannelEnd::Busy:
            text = "TIMED OUT";
            stillBusy += (stillBusy.empty() ? "" : ", ") + std::to_string(c + 1);
            break;
        }
        io.out << "Channel " << c + 1 << ": " << text;
        if (wait.end(c) == ChannelEnd::Failed && !wait.why(c).empty())
            io.out << ": " << wait.why(c);
        io.out << "\n";
        if (wait.end(c) != ChannelEnd::Ok) status = 1;
    }
    io.out.flush();
    if (!stillBusy.empty())
        io.err << "korvel-qmt-cli: " << (io.command != nullptr ? io.command->name : "")
               << ": still busy after " << waitMs << " ms: channel " << stillBusy << std::endl;
    return status;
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
