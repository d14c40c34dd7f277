/*
 * Turns a downloaded setup block into the timed reports of a unit that programs chips by itself.
 * JobOf reads the block into a job, and the constructor settles how many parts the run has. Next
 * then hands out reports from a queue, and has PlanPart fill it for one more part whenever it runs
 * empty. PlanPart walks the stages in order, carrying in one variable the time the current stage
 * takes, which becomes the delay of the report after it.
 */
#include "offline_run.h"

#include <algorithm>

#include "chip_geometry.h"
#include "link/protocol.h"
#include "link/request_layout.h"
#include "link/setup_block.h"
#include "result_codes.h"
#include "unit_replies.h"

namespace korvel::sim {

namespace {

using std::chrono::nanoseconds;

constexpr std::uint8_t kLevelProgramOptions = 0x20; // levelFlags bit 5
constexpr std::uint8_t kLimitOn = 0x0F;
constexpr auto kDelayUnit10 = std::chrono::milliseconds(10); // power up and down
constexpr auto kDelayUnit30 = std::chrono::milliseconds(30); // chip out and in
constexpr std::uint32_t kStepBytes = 1024;                   // one program step: a 1 KiB page

// Rounds up to whole 4 KiB blocks, at least one: 4096 bytes cost one unit of time, 4097 cost two,
// and 0 still cost one.
nanoseconds Per4k(std::chrono::microseconds per4k, std::size_t bytes) {
    const std::size_t blocks = std::max<std::size_t>(1, (bytes + 4095) / 4096);
    return per4k * static_cast<long>(blocks);
}

// Rounds up as well: 1500 bytes make 2 steps. At least one step is reported even for size 0, and
// the cap keeps the count within the report's 16 bits.
std::uint16_t StepsOf(std::size_t bytes) {
    return static_cast<std::uint16_t>(
        std::clamp<std::size_t>((bytes + kStepBytes - 1) / kStepBytes, 1, 0xFFFF));
}

} // namespace

OfflineJob JobOf(const SetupBlockBytes& setup) {
    const link::SetupBlock block = link::ReadSetupBlock(setup);
    const link::ChipBlock& chip = block.chip;
    OfflineJob job;
    job.flashBytes = chip.flashBytes;
    job.nvmSize = chip.nvmSize;
    // Every bit of the mask must be set; a block with only some of them counts as a job without
    // NVM.
    job.withNvm = (chip.memoryFlags & link::kMemoryNvmBits) == link::kMemoryNvmBits;
    job.writeOptions = (chip.levelFlags & kLevelProgramOptions) != 0;
    job.notBlankIsError = (chip.checkFlags & link::kCheckNotBlankIsError) != 0;
    // With any other enable value the limit stays unset and the count is ignored. An enabled count
    // of 0 is a real limit and gives a run without parts.
    if (block.limitEnable == kLimitOn) job.limit = block.limitCount;
    job.powerUp = chip.powerUpDelay * kDelayUnit10;
    // The delays count in different units: power-down 10 with remove 20 and insert 10 gives 100 ms
    // + 900 ms = 1 s.
    job.changeChip =
        chip.powerDownDelay * kDelayUnit10 + (chip.removeDelay + chip.insertDelay) * kDelayUnit30;
    return job;
}

FailPoint FailPointOf(std::uint8_t code) {
    switch (code) {
    case 0x0B: // the chip does not answer
    case 0x36: // wrong chip type
    case 0x38: // wrong maker or model
    case 0x60: // the programming interface does not start
        return FailPoint::Initialise;
    case 0x04: // not erased
    case 0x13: // read-protected
    case 0x15: // not blank
    case 0x5A: // illegal operation, the chip may be protected
        return FailPoint::BlankCheck;
    case 0x2C: // flash memory error
    case 0x51: // flash size does not match
    case 0x55: // address out of range
        return FailPoint::ProgramFlash;
    case 0x2D: // NVM write error
        return FailPoint::ProgramNvm;
    case 0x31: // verification error
    case 0x34: // chip checksum wrong
        return FailPoint::Verify;
    case 0x4F: // option byte write error
        return FailPoint::Options;
    default:
        // A code not listed lets the part pass through all its stages and fail only in the
        // completion report.
        return FailPoint::End;
    }
}

OfflineRun::OfflineRun(const OfflineJob& job, const OfflineConfig& config, ChipFaults chipFaults,
                       ChipTimes times)
    : job_(job), config_(config), chipFaults_(chipFaults), times_(times),
      parts_(std::max(0, config.parts)) {
    // The limit can only lower the count: 10 parts with a limit of 3 become 3. parts_ was raised
    // to at least 0 above, so the cast cannot turn a negative number into a huge one.
    if (job_.limit && *job_.limit < static_cast<std::uint32_t>(parts_))
        parts_ = static_cast<int>(*job_.limit);
}

std::optional<ScheduledReport> OfflineRun::Next() {
    // The increment comes first, so parts are numbered from 1 like the keys of config_.failures. A
    // planned part queues at least two reports, so the queue is still empty below only when all
    // parts are done.
    if (pending_.empty() && planned_ < parts_) PlanPart(++planned_);
    if (pending_.empty()) return std::nullopt;
    ScheduledReport next = std::move(pending_.front());
    pending_.pop_front();
    return next;
}

void OfflineRun::Add(std::uint8_t stage, nanoseconds after, std::uint16_t step, std::uint16_t steps,
                     std::uint8_t result) {
    pending_.push_back({BuildProgressReport(stage, result, step, steps), after});
}

// Each report is sent as its stage begins, so the time before it is what the
// stage before took; the completion follows the last stage.
void OfflineRun::PlanPart(int part) {
    const auto failure = config_.failures.find(part);
    const bool failing = failure != config_.failures.end();
    const std::uint8_t code = failing ? failure->second : link::kReportResultGood;
    const FailPoint failAt = failing ? FailPointOf(code) : FailPoint::End;
    const auto failsAt = [&](FailPoint point) { return failing && failAt == point; };
    // Each path through the stages ends in exactly one call of this, so each part has one
    // completion report, and it is the last.
    const auto finish = [&](nanoseconds after, std::uint8_t result) {
        Add(link::kStageCompleted, after, 0, 0, result);
    };
    const nanoseconds settle = times_.settleTimes ? job_.powerUp : nanoseconds{0};
    const nanoseconds change = part > 1 && times_.settleTimes ? job_.changeChip : nanoseconds{0};

    Add(link::kStageInitialise, change);
    if (failsAt(FailPoint::Initialise)) return finish(settle, code);
    Add(link::kStageBlankCheck, settle);
    // Flash and NVM are read as one stretch: 8192 + 512 bytes round up to 3 blocks, not 2 + 1
    // counted apart.
    nanoseconds after = Per4k(times_.read4k, job_.flashBytes + (job_.withNvm ? job_.nvmSize : 0));
    if (failsAt(FailPoint::BlankCheck)) return finish(after, code);
    const bool dirty = chipFaults_.notBlank || chipFaults_.protectedAtStart;
    // This comes after the configured blank-check failure, whose code therefore wins, but ahead of
    // failures configured for later stages, which are then not reached.
    if (dirty && job_.notBlankIsError) return finish(after, kResultNotBlank);
    if (dirty) {
        Add(link::kStageErase, after);
        after = times_.erase;
    }

    // program4k covers 4 KiB and a step 1 KiB, hence the quarter.
    const nanoseconds stepTime = times_.program4k / 4;
    const std::uint16_t flashSteps = StepsOf(job_.flashBytes);
    for (std::uint16_t s = 0; s < flashSteps; ++s) {
        Add(link::kStageProgramFlash, after, s, flashSteps);
        // Only the first step carries the time of the stage before; the later ones follow at
        // stepTime.
        after = stepTime;
        // Stops halfway: of 8 steps, 0 to 4 are reported before the failure. With a single step, s
        // is 0 and it fails right after that one.
        if (failsAt(FailPoint::ProgramFlash) && s == flashSteps / 2) return finish(after, code);
    }
    if (job_.withNvm) {
        const std::uint16_t nvmSteps = StepsOf(job_.nvmSize);
        for (std::uint16_t s = 0; s < nvmSteps; ++s) {
            Add(link::kStageProgramNvm, after, s, nvmSteps);
            after = stepTime;
            if (failsAt(FailPoint::ProgramNvm) && s == nvmSteps / 2) return finish(after, code);
        }
    }
    Add(link::kStageVerifyFlash, after);
    after = Per4k(times_.read4k, job_.flashBytes);
    if (job_.withNvm) {
        Add(link::kStageVerifyNvm, after);
        after = Per4k(times_.read4k, job_.nvmSize);
    }
    if (failsAt(FailPoint::Verify)) return finish(after, code);
    if (job_.writeOptions) {
        Add(link::kStageWriteOptions, after);
        after = stepTime;
        if (failsAt(FailPoint::Options)) return finish(after, code);
    }
    // Reports success, and also a failure whose stage was skipped: an NVM write error on a job
    // without NVM ends here with its own code.
    finish(after, code);
}

} // namespace korvel::sim
