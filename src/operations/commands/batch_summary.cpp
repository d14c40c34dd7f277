/*
 * Collects a verdict for each channel from the engine's events and turns the set into one line for
 * the panel and the status bar. A first step marks a channel running, its finish replaces that
 * with good or failed and moves the shift counts, and the idle event takes the whole set and
 * leaves an empty one. A line is written only if the summary was armed beforehand, and each idle
 * event uses the arming up.
 */
#include "operations/commands/batch_summary.h"

#include <utility>

namespace korvel::operations {

namespace {

constexpr std::int8_t kUnitLost = BatchSummary::kUnitLost;
constexpr std::int8_t kNoUnit = BatchSummary::kNoUnit;

bool Valid(int c) {
    return c >= 0 && c < static_cast<int>(link::kMaxChannels);
}

// The channels with that verdict, numbered from 1; a run of three or more
// as "first–last" (an en dash), so that eight channels stay short.
std::string Channels(const std::array<std::int8_t, link::kMaxChannels>& verdicts,
                     std::int8_t which) {
    std::string text;
    const std::size_t n = verdicts.size();
    for (std::size_t c = 0; c < n; ++c) {
        if (verdicts[c] != which) continue;
        std::size_t last = c;
        while (last + 1 < n && verdicts[last + 1] == which)
            ++last;
        if (!text.empty()) text += ", ";
        // With channels 1, 2, 3 and 5 matching, c = 0 reaches last = 2, which writes "1–3" and
        // moves c on so that 2 and 3 are not listed again; 5 follows singly. Two in a row stay "1,
        // 2".
        if (last - c >= 2) {
            text += std::to_string(c + 1) + "–" + std::to_string(last + 1);
            c = last;
        } else {
            text += std::to_string(c + 1);
        }
    }
    return text;
}

// Channels that could not run: "5 (unit lost), 7 (no unit)".
std::string NotRun(const std::array<std::int8_t, link::kMaxChannels>& verdicts) {
    std::string text;
    for (const auto& [which, why] :
         {std::pair{kUnitLost, " (unit lost)"}, std::pair{kNoUnit, " (no unit)"}}) {
        const std::string channels = Channels(verdicts, which);
        if (channels.empty()) continue;
        if (!text.empty()) text += ", ";
        text += channels + why;
    }
    return text;
}

} // namespace

// subscription_ is declared last, so the verdicts and counts are initialised before the engine
// gets to know this object, and the subscription is destroyed before them.
BatchSummary::BatchSummary(Engine& engine)
    : engine_(engine), subscription_(engine.Observe(*this)) {}

std::string BatchSummary::Line(const std::array<std::int8_t, link::kMaxChannels>& verdicts,
                               std::int64_t good, std::int64_t failed) {
    std::string line = "Batch:";
    bool first = true;
    for (const auto& [label, channels] : {std::pair{"OK ", Channels(verdicts, kGood)},
                                          std::pair{"FAILED ", Channels(verdicts, kFailed)},
                                          std::pair{"NOT RUN ", NotRun(verdicts)}}) {
        if (channels.empty()) continue;
        line += first ? " " : " — ";
        line += label + channels;
        first = false;
    }
    line += " (shift: good " + std::to_string(good) + ", failed " + std::to_string(failed) + ")";
    return line;
}

void BatchSummary::stepStarted(int c, bool first) {
    if (first && Valid(c)) verdicts_[static_cast<std::size_t>(c)] = kRunning;
}

void BatchSummary::operationFinished(int c, bool failed) {
    if (!Valid(c)) return;
    std::int8_t& verdict = verdicts_[static_cast<std::size_t>(c)];
    // Counts a finish only after a recorded first step, so a second finish of the same run leaves
    // the shift counts alone.
    if (verdict != kRunning) return;
    verdict = failed ? kFailed : kGood;
    ++(failed ? shiftFailed_ : shiftGood_);
}

void BatchSummary::allChannelsIdle() {
    // Taken before the armed check, so the verdicts of an unarmed run are dropped and cannot turn
    // up in the next batch's line.
    auto verdicts = std::exchange(verdicts_, {});
    if (!std::exchange(armed_, false)) return;
    bool any = false;
    for (const std::int8_t v : verdicts)
        any = any || v != kNotInBatch;
    if (!any) return;
    // A place whose unit is gone ran nothing: said, so that the chip left in
    // its socket is not taken for a programmed one.
    for (int c = 0; c < engine_.link().channelCount; ++c) {
        std::int8_t& verdict = verdicts[static_cast<std::size_t>(c)];
        // Only places without a verdict are looked at: a channel that failed and then lost its
        // unit stays under FAILED.
        if (verdict != kNotInBatch) continue;
        if (engine_.presence(c) == ChannelPresence::Lost) verdict = kUnitLost;
        if (engine_.presence(c) == ChannelPresence::Absent) verdict = kNoUnit;
    }
    // The text is built now, with the counts of this moment, and only its output is deferred. The
    // callback uses this, so the summary must still exist when it runs.
    engine_.Later([this, line = Line(verdicts, shiftGood_, shiftFailed_)] {
        engine_.GeneralMessage(line);
        engine_.SetInfoPanel(line);
    });
}

} // namespace korvel::operations
