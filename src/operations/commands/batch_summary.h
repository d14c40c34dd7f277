#pragma once
// The batch at a glance: when the last channel a command started finishes,
// one line and the status bar say which channels ended good and which
// failed, and which could not run because their unit is lost or was never
// found, with the counts of the shift. Written at the next tick, after the
// lines the last step still writes.

#include <array>
#include <cstdint>
#include <string>

#include "link/protocol.h"
#include "operations/engine/engine.h"

namespace korvel::operations {

class BatchSummary : private EngineObserver {
public:
    explicit BatchSummary(Engine& engine);
    BatchSummary(const BatchSummary&) = delete; // the engine holds on to it
    BatchSummary& operator=(const BatchSummary&) = delete;

    // A command started channels: their ends make up the batch summarised
    // once every channel is idle again.
    void Arm() { armed_ = true; }
    void Disarm() { armed_ = false; }

    std::int64_t shiftGood() const { return shiftGood_; }
    std::int64_t shiftFailed() const { return shiftFailed_; }

    // Per channel in a batch's verdicts: not in it, good, failed, running,
    // and not run for want of a unit (lost since discovery, or never found).
    static constexpr std::int8_t kNotInBatch = 0;
    static constexpr std::int8_t kGood = 1;
    static constexpr std::int8_t kFailed = -1;
    static constexpr std::int8_t kRunning = 2;
    static constexpr std::int8_t kUnitLost = 3;
    static constexpr std::int8_t kNoUnit = 4;

    // "Batch: OK 1–3, 5 — FAILED 4 — NOT RUN 6 (unit lost), 7 (no unit)
    // (shift: good G, failed F)"; three or more channels in a row as a range.
    static std::string Line(const std::array<std::int8_t, link::kMaxChannels>& verdicts,
                            std::int64_t good, std::int64_t failed);

private:
    void stepStarted(int c, bool first) override;
    void operationFinished(int c, bool failed) override;
    void allChannelsIdle() override;

    Engine& engine_;
    std::array<std::int8_t, link::kMaxChannels> verdicts_{};
    bool armed_ = false;
    std::int64_t shiftGood_ = 0;
    std::int64_t shiftFailed_ = 0;
    Engine::Subscription subscription_;
};

} // namespace korvel::operations
