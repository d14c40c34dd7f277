#pragma once
// Stand-alone programming: after a download and the finish-and-restart
// request a unit programs chips on its own, one after another, and reports
// every stage of every chip. A run yields those reports one at a time, each
// with the time the unit spends before sending it. Pure.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "chip_times.h"
#include "download_store.h"
#include "sim_chip.h"

namespace korvel::sim {

// What a unit is told to do when it programs on its own.
struct OfflineConfig {
    int parts = 0;                        // chips programmed after each restart
    std::map<int, std::uint8_t> failures; // part number (from 1) -> its result code
    std::chrono::microseconds startDelay{0}; // from the restart to the first chip
};

// The job a download leaves in the unit, read from its setup block.
struct OfflineJob {
    std::uint32_t flashBytes = 0;
    std::uint16_t nvmSize = 0;
    bool withNvm = false;               // the NVM area is erased and written
    bool writeOptions = false;          // the option bytes are programmed
    bool notBlankIsError = false;       // a chip that is not blank fails
    std::optional<std::uint32_t> limit; // most chips the unit may program
    std::chrono::nanoseconds powerUp{0};
    std::chrono::nanoseconds changeChip{0}; // power down, chip out, next chip in
};

OfflineJob JobOf(const SetupBlockBytes& setup);

// Where a failing chip stops, by its result code: the stage that would find
// such a fault.
enum class FailPoint { Initialise, BlankCheck, ProgramFlash, ProgramNvm, Verify, Options, End };
FailPoint FailPointOf(std::uint8_t code);

struct ScheduledReport {
    std::vector<std::uint8_t> packet;  // the report as sent
    std::chrono::nanoseconds after{0}; // after the previous report (or the restart)
};

class OfflineRun {
public:
    // `chipFaults` describe every chip put in (not blank, protected);
    // `times` are zero when the unit is not paced.
    OfflineRun(const OfflineJob& job, const OfflineConfig& config, ChipFaults chipFaults,
               ChipTimes times);

    // The next report; nullopt once the last chip is finished.
    std::optional<ScheduledReport> Next();

    int parts() const { return parts_; }

private:
    void PlanPart(int part);
    void Add(std::uint8_t stage, std::chrono::nanoseconds after, std::uint16_t step = 0,
             std::uint16_t steps = 0, std::uint8_t result = 0);

    OfflineJob job_;
    OfflineConfig config_;
    ChipFaults chipFaults_;
    ChipTimes times_;
    int parts_ = 0;
    int planned_ = 0; // parts whose reports were planned
    std::deque<ScheduledReport> pending_;
};

} // namespace korvel::sim
