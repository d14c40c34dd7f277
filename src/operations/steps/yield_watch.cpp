/*
 * Follows the outcome of each counted chip per channel and reports a unit whose recent failure
 * rate stands out against the other channels together. The engine drives it through two callbacks:
 * the first step of an operation decides whether the chip will count and whether the window still
 * belongs to the same unit, and the end of the operation stores the outcome and judges all
 * channels again. Each channel's outcomes sit in a ring with running totals, which must change
 * together with the slots. A message goes out when a channel turns from calm to drifting, not on
 * each chip while it drifts.
 */
#include "operations/steps/yield_watch.h"

#include <algorithm>
#include <utility>

#include "operations/engine/operator_texts.h"
#include "operations/engine/result_codes.h"

namespace korvel::operations {

namespace {

// A window longer than a shift's chips per unit is no use; the cap keeps the
// ring small.
constexpr int kMaxWindow = 10000;

bool Valid(int c) {
    return c >= 0 && c < static_cast<int>(link::kMaxChannels);
}

} // namespace

// Compares the two rates by cross-multiplying in double. With factor 3, 6 of 50 against 1 of 350
// gives 2100 > 150 and drifts; 3 of 50 against 7 of 350 gives 1050 on both sides, and a tie does
// not drift.
bool Drifts(FailureCount unit, FailureCount others, const YieldWatchSettings& settings) {
    if (unit.chips <= 0 || others.chips <= 0) return false;
    if (unit.failed < settings.minimumFailures) return false;
    // unit.failed / unit.chips > factor * others.failed / others.chips, without division.
    return static_cast<double>(unit.failed) * others.chips >
           settings.factor * others.failed * unit.chips;
}

std::string DriftLine(int channel, std::string_view unitName, FailureCount unit,
                      FailureCount others) {
    std::string line = "Unit on channel " + std::to_string(channel);
    if (!unitName.empty()) line += " (" + std::string(unitName) + ")";
    // The ending needs more than half of the failures to be silent: 4 of 6 points to cable and
    // power, 3 of 6 still points to the socket.
    return line + ": " + std::to_string(unit.failed) + " of the last " +
           std::to_string(unit.chips) + " chips failed, the others " +
           std::to_string(others.failed) + " of " + std::to_string(others.chips) +
           (unit.silent * 2 > unit.failed ? ": the unit did not answer, check its cable and power."
                                          : ": check its socket.");
}

// subscription_ is declared last, so it is made after the channels its callbacks use and destroyed
// before them.
YieldWatch::YieldWatch(Engine& engine, YieldWatchSettings settings)
    : engine_(engine), subscription_(engine.Observe(*this)) {
    // This gives the rings their size; Push needs a ring with at least one slot.
    setSettings(settings);
}

void YieldWatch::setSettings(const YieldWatchSettings& settings) {
    settings_ = settings;
    // The lower bound of 1 keeps the modulus in Push from being 0.
    settings_.window = std::clamp(settings.window, 1, kMaxWindow);
    const auto size = static_cast<std::size_t>(settings_.window);
    for (Channel& ch : channels_) {
        // Keep the newest outcomes that still fit, oldest first.
        std::vector<std::uint8_t> kept;
        const std::size_t old = ch.outcomes.size();
        // Starts at the oldest slot and wraps round; adding old before subtracting keeps the
        // unsigned sum from passing below 0. A full ring of 5 with next = 2 is read as 2, 3, 4, 0,
        // 1. On the first call filled is 0, so the modulus by an empty ring is not reached.
        for (std::size_t i = 0; i < ch.filled; ++i)
            kept.push_back(ch.outcomes[(ch.next + old - ch.filled + i) % old]);
        if (kept.size() > size) kept.erase(kept.begin(), kept.end() - static_cast<long>(size));
        // The totals must be zero before the kept outcomes are pushed again, because Push counts
        // them anew. The alarm flag stays until the next Check.
        ClearWindow(ch);
        ch.outcomes.assign(size, 0);
        for (const std::uint8_t outcome : kept)
            Push(ch, outcome);
    }
}

FailureCount YieldWatch::recent(int c) const {
    const Channel& ch = channels_[Index(c)];
    return {ch.recentFailed, static_cast<int>(ch.filled), ch.recentSilent};
}

// counting and unit are left alone, so a chip in progress at the change of shift is counted in the
// new one.
void YieldWatch::ResetShift() {
    for (Channel& ch : channels_) {
        ch.good = 0;
        ch.failed = 0;
        ch.alarmed = false;
        ClearWindow(ch);
    }
}

void YieldWatch::ClearWindow(Channel& ch) {
    std::fill(ch.outcomes.begin(), ch.outcomes.end(), 0);
    ch.next = 0;
    ch.filled = 0;
    ch.recentFailed = 0;
    ch.recentSilent = 0;
}

void YieldWatch::Push(Channel& ch, std::uint8_t outcome) {
    std::uint8_t& slot = ch.outcomes[ch.next];
    if (ch.filled == ch.outcomes.size()) {
        // In a full ring this slot holds the oldest outcome, so it leaves the totals before being
        // overwritten. A silent outcome is in both totals: with failed, good, silent in a ring of
        // 3, pushing a good one over the first takes recentFailed from 2 to 1 and leaves
        // recentSilent at 1.
        ch.recentFailed -= slot != kGood ? 1 : 0;
        ch.recentSilent -= slot == kSilent ? 1 : 0;
    } else {
        ++ch.filled;
    }
    slot = outcome;
    ch.recentFailed += slot != kGood ? 1 : 0;
    ch.recentSilent += slot == kSilent ? 1 : 0;
    ch.next = (ch.next + 1) % ch.outcomes.size();
}

void YieldWatch::stepStarted(int c, bool first) {
    if (!first || !Valid(c)) return;
    Channel& ch = channels_[Index(c)];
    const ConstChannelState state = std::as_const(engine_).channel(c);
    ch.counting = RecordedOperationOf(state.operation.currentOperation,
                                      state.operation.autoSequence) != RecordedOperation::None;
    // Another unit on the channel: the last chips were not its own.
    if (ch.counting && state.operation.unit != ch.unit) {
        // The shift's good and failed counts belong to the channel and survive a change of unit.
        // An operation that is not counted does not get here, so it leaves the window as it was.
        ClearWindow(ch);
        ch.alarmed = false;
        ch.unit = state.operation.unit;
    }
}

void YieldWatch::operationFinished(int c, bool failed) {
    if (!Valid(c)) return;
    Channel& ch = channels_[Index(c)];
    // Reads and clears the flag in one go, so one start counts at most one end.
    if (!std::exchange(ch.counting, false)) return;
    const ChannelOperation& op = std::as_const(engine_).channel(c).operation;
    // Not judged: neither the unit's nor its socket's doing.
    if (op.endCode == kResultStoppedByOperator) return;
    ++(failed ? ch.failed : ch.good);
    // Ended without a code and not on a reply it did not expect: no answer.
    const bool silent = failed && !op.endCode && op.endMessage != kUnexpectedReplyLine;
    Push(ch, !failed ? kGood : silent ? kSilent : kFailed);
    // Runs after the push so that this chip is included. One new outcome also shifts what the
    // other channels are compared with, hence the pass over all of them.
    Check();
    if (changed_) changed_(c);
}

void YieldWatch::Check() {
    FailureCount all;
    for (const Channel& ch : channels_) {
        all.failed += ch.recentFailed;
        all.chips += static_cast<int>(ch.filled);
        all.silent += ch.recentSilent;
    }
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        Channel& ch = channels_[i];
        const FailureCount own{ch.recentFailed, static_cast<int>(ch.filled), ch.recentSilent};
        // Taking the channel's own numbers from the sum gives the others without a second loop.
        const FailureCount others{all.failed - own.failed, all.chips - own.chips,
                                  all.silent - own.silent};
        const bool drifts = Drifts(own, others, settings_);
        // Only a change of state goes further. Falling back is silent apart from changed_, and a
        // later drift is then reported afresh.
        if (drifts == ch.alarmed) continue;
        ch.alarmed = drifts;
        const int c = static_cast<int>(i);
        if (drifts) {
            // Without a serial the whole identity names the unit; if that is empty too, DriftLine
            // leaves out the brackets.
            const std::string serial = logging::UnitSerialOf(ch.unit).value_or("");
            const std::string line =
                DriftLine(c + 1, serial.empty() ? ch.unit : "SN " + serial, own, others);
            // After the lines the chip's end still writes.
            engine_.Later([this, line] { engine_.GeneralMessage(line); });
        }
        if (changed_) changed_(c);
    }
}

} // namespace korvel::operations
