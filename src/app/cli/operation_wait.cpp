/*
 * Keeps one end state per channel and runs a Qt event loop until no channel is Busy. Channels
 * become Busy in the constructor or, once followNewOperations() was called, through stepStarted();
 * operationFinished() then moves them to Ok or Failed. cutOff() belongs after run(): it does not
 * wait, but marks whatever is still Busy as TimedOut.
 */
#include "app/cli/operation_wait.h"

#include "operations/engine/operator_texts.h"

namespace korvel::app::cli {

namespace {
constexpr int kTickMs = 10;

bool ValidChannel(int c) {
    return c >= 0 && c < static_cast<int>(link::kMaxChannels);
}
} // namespace

OperationWait::OperationWait(operations::Engine& engine)
    : engine_(engine), subscription_(engine.Observe(*this)) {
    const auto now = Clock::now();
    for (int c = 0; c < static_cast<int>(link::kMaxChannels); ++c) {
        if (!std::as_const(engine).channel(c).operation.busy) continue;
        ends_[static_cast<std::size_t>(c)] = ChannelEnd::Busy;
        // Counted from here, not from the operation's real start, which may be earlier.
        started_[static_cast<std::size_t>(c)] = now;
    }
    tick_.setInterval(kTickMs);
    QObject::connect(&tick_, &QTimer::timeout, [this] { engine_.tick(); });
    deadline_.setSingleShot(true);
    QObject::connect(&deadline_, &QTimer::timeout, &loop_, &QEventLoop::quit);
}

void OperationWait::followNewOperations() {
    followingNew_ = true;
}

bool OperationWait::anyStarted() const {
    for (const ChannelEnd end : ends_)
        if (end != ChannelEnd::NotStarted) return true;
    return false;
}

std::optional<std::uint64_t> OperationWait::durationMs(int c) const {
    const auto i = static_cast<std::size_t>(c);
    if (ends_[i] == ChannelEnd::NotStarted) return std::nullopt;
    const auto end = ended_[i].value_or(Clock::now());
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - started_[i]).count());
}

void OperationWait::stepStarted(int c, bool first) {
    if (!first || !followingNew_ || !ValidChannel(c)) return;
    const auto i = static_cast<std::size_t>(c);
    // A channel that has already ended keeps its first result, so a later operation on it is not
    // waited for. One that is still Busy only has its start time reset.
    if (ends_[i] != ChannelEnd::NotStarted && ends_[i] != ChannelEnd::Busy) return;
    ends_[i] = ChannelEnd::Busy;
    started_[i] = Clock::now();
}

void OperationWait::run(int waitMs) {
    // A quit() sent before exec() has no effect, so if every channel ended while it was being
    // started, the loop would otherwise sit until the deadline.
    if (done()) return;
    tick_.start();
    deadline_.start(waitMs);
    loop_.exec();
    tick_.stop();
    deadline_.stop();
}

void OperationWait::cutOff(int waitMs) {
    const std::string why =
        "Not finished within --wait " + std::to_string(waitMs) + " ms: the operation was ended.";
    for (int c = 0; c < static_cast<int>(link::kMaxChannels); ++c) {
        const auto i = static_cast<std::size_t>(c);
        if (ends_[i] != ChannelEnd::Busy) continue;
        // Set before FinishOperation(), so that an operationFinished() coming back from it finds
        // the channel no longer Busy and leaves TimedOut and this reason in place.
        ends_[i] = ChannelEnd::TimedOut;
        cutOffMs_ = waitMs;
        whys_[i] = why;
        ended_[i] = Clock::now();
        if (!std::as_const(engine_).channel(c).operation.busy) continue;
        engine_.ChannelMessage(why, c);
        engine_.FinishOperation(c, true, why);
    }
}

void OperationWait::operationFinished(int c, bool failed) {
    if (!ValidChannel(c)) return;
    const auto i = static_cast<std::size_t>(c);
    if (ends_[i] != ChannelEnd::Busy) return; // not ours, or cut off already
    ends_[i] = failed ? ChannelEnd::Failed : ChannelEnd::Ok;
    whys_[i] = std::as_const(engine_).channel(c).operation.endMessage;
    ended_[i] = Clock::now();
    if (done()) loop_.quit();
}

bool OperationWait::done() const {
    for (const ChannelEnd end : ends_)
        if (end == ChannelEnd::Busy) return false;
    return true;
}

} // namespace korvel::app::cli
