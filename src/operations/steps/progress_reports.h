#pragma once
// Off-line programming: once a download has restarted them, the units program
// chips on their own and send a report at every stage of every chip. Each
// report moves the channel's bar and may write a channel line; a finished
// chip is counted on its channel and in the totals, and handed to the
// session's finished-part hook.
//
// How the session plugs it in:
//   engine.setProgressReports(std::make_unique<SessionProgressReports>(
//       engine, partCounters, hook));
// where the hook runs RunFinishedPart (totals line, snapshot) and appends
// the chip record.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "link/progress_report.h"
#include "link/protocol.h"
#include "logging/finished_part.h"
#include "operations/engine/engine_events.h"

namespace korvel::operations {

class Engine;

// The channel lines of the stages.
inline constexpr std::string_view kStageInitialiseText = "Initial Programming Interface ....";
inline constexpr std::string_view kStageBlankCheckText = "Chip Blank Checking....";
inline constexpr std::string_view kStageEraseText = "Do Chip Erasing....";
inline constexpr std::string_view kStageProgramFlashText = "Do Main Flash Programming....";
inline constexpr std::string_view kStageProgramNvmText = "Do NVM Data Programming....";
inline constexpr std::string_view kStageVerifyFlashText = "Do Main Flash Verification....";
inline constexpr std::string_view kStageVerifyNvmText = "Do NVM Data Verification....";
inline constexpr std::string_view kStageWriteOptionsText = "Do Chip Option Byte Programming....";
// The completion line: the prefix, then the good text or the failure text
// with the result in two lower-case hexadecimal digits.
inline constexpr std::string_view kCompletedPrefix = "Progrmming Completed : ";
inline constexpr std::string_view kCompletedGood = "Successed !";
inline constexpr std::string_view kCompletedFailedFormat = "Failed : Error=0x%0.2x!";

using link::ProgressReport;

// The report in a packet (link::ReadProgressReport), or nullopt when the
// packet is shorter than eight bytes or its bytes 0..7 do not add up to 0
// modulo 256.
std::optional<ProgressReport> DecodeProgressReport(std::span<const std::uint8_t> packet);

// What a stage other than the completion does.
struct ReportStage {
    std::uint8_t stage = 0;
    std::string_view text;
    bool stepped = false; // bar: step + 2 of steps, line only at step 0
    int position = 0;     // bar, when not stepped
    int maximum = 0;
    bool blue = false; // the bar turns blue; otherwise its colour stays
};

// The stage's entry; nullptr for the completion and for codes not in the table.
const ReportStage* FindReportStage(std::uint8_t stage);

// "Progrmming Completed : Successed !" or "Progrmming Completed : Failed : Error=0x2c!".
std::string CompletionLine(std::uint8_t result);
// "OK=%d, NG=%d."
std::string OfflineCountLine(std::int32_t ok, std::int32_t ng);

struct FinishedPart {
    int channel = 0;         // 0..7
    std::uint8_t result = 0; // 0x06 good, else the unit's result code
    std::int32_t channelOk = 0;
    std::int32_t channelNg = 0;
    bool good() const { return result == link::kReportResultGood; }
};

class FinishedPartHook {
public:
    virtual ~FinishedPartHook() = default;
    // Called once per finished part, after it was counted (channel and
    // totals) and its lines were written, before the bar is set full.
    virtual void partFinished(const FinishedPart& part) = 0;
};

// Acts on one report of channel c. A report with a wrong check byte, a stage
// not in the table or a channel out of range changes nothing. Never touches
// the channel's busy flag, step or watchdog.
void HandleProgressReport(Engine& engine, logging::PartCounters& totals, FinishedPartHook& hook,
                          int c, std::span<const std::uint8_t> packet);

// The engine's ProgressReports seam over the handler.
class SessionProgressReports final : public ProgressReports {
public:
    SessionProgressReports(Engine& engine, logging::PartCounters& totals, FinishedPartHook& hook)
        : engine_(engine), totals_(totals), hook_(hook) {}
    void handleProgressReport(int channel, std::span<const std::uint8_t> packet) override {
        HandleProgressReport(engine_, totals_, hook_, channel, packet);
    }

private:
    Engine& engine_;
    logging::PartCounters& totals_;
    FinishedPartHook& hook_;
};

} // namespace korvel::operations
