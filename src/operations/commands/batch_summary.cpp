#include "operations/commands/batch_summary.h"

#include <utility>

namespace korvel::operations {

namespace {

constexpr std::int8_t kNotInBatch = 0;
constexpr std::int8_t kGood = 1;
constexpr std::int8_t kFailed = -1;
constexpr std::int8_t kRunning = 2;

bool Valid(int c) {
    return c >= 0 && c < static_cast<int>(link::kMaxChannels);
}

std::string Channels(const std::array<std::int8_t, link::kMaxChannels>& verdicts,
                     std::int8_t which) {
    std::string text;
    for (std::size_t c = 0; c < verdicts.size(); ++c) {
        if (verdicts[c] != which) continue;
        if (!text.empty()) text += ", ";
        text += std::to_string(c + 1);
    }
    return text;
}

} // namespace

BatchSummary::BatchSummary(Engine& engine)
    : engine_(engine), subscription_(engine.Observe(*this)) {}

std::string BatchSummary::Line(const std::array<std::int8_t, link::kMaxChannels>& verdicts,
                               std::int64_t good, std::int64_t failed) {
    const std::string ok = Channels(verdicts, kGood);
    const std::string bad = Channels(verdicts, kFailed);
    std::string line = "Batch:";
    if (!ok.empty()) line += " OK " + ok;
    if (!ok.empty() && !bad.empty()) line += " —";
    if (!bad.empty()) line += " FAILED " + bad;
    line += " (shift: good " + std::to_string(good) + ", failed " + std::to_string(failed) + ")";
    return line;
}

void BatchSummary::stepStarted(int c, bool first) {
    if (first && Valid(c)) verdicts_[static_cast<std::size_t>(c)] = kRunning;
}

void BatchSummary::operationFinished(int c, bool failed) {
    if (!Valid(c)) return;
    std::int8_t& verdict = verdicts_[static_cast<std::size_t>(c)];
    if (verdict != kRunning) return;
    verdict = failed ? kFailed : kGood;
    ++(failed ? shiftFailed_ : shiftGood_);
}

void BatchSummary::allChannelsIdle() {
    const auto verdicts = std::exchange(verdicts_, {});
    if (!std::exchange(armed_, false)) return;
    bool any = false;
    for (const std::int8_t v : verdicts)
        any = any || v != kNotInBatch;
    if (!any) return;
    engine_.Later([this, line = Line(verdicts, shiftGood_, shiftFailed_)] {
        engine_.GeneralMessage(line);
        engine_.SetInfoPanel(line);
    });
}

} // namespace korvel::operations
