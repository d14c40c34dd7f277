/*
 * Turns the progress packets of a unit working on its own into gauge positions, channel lines and
 * part counts. HandleProgressReport decodes a packet and hands a completed part to FinishPart;
 * other stages are looked up in kStages and drawn by ShowStage. Packets that don't decode and
 * stages without a row are dropped silently. The totals and the hook belong to the caller.
 */
#include "operations/steps/progress_reports.h"

#include <array>

#include "operations/engine/engine.h"

namespace korvel::operations {

namespace {

constexpr int kPercent = 100;
constexpr int kStageBar = 50;   // the middle of the bar for a stage without steps
constexpr int kInitialBar = 5;  // the start of a chip
constexpr int kStepBarBase = 2; // a stepped bar stands at step + 2

// The zeros in the two programming rows are placeholders: a stepped stage takes position and
// maximum from the report.
constexpr std::array kStages = {
    ReportStage{link::kStageInitialise, kStageInitialiseText, false, kInitialBar, kPercent, true},
    ReportStage{link::kStageBlankCheck, kStageBlankCheckText, false, kStageBar, kPercent, false},
    ReportStage{link::kStageErase, kStageEraseText, false, kStageBar, kPercent, false},
    ReportStage{link::kStageProgramFlash, kStageProgramFlashText, true, 0, 0, true},
    ReportStage{link::kStageProgramNvm, kStageProgramNvmText, true, 0, 0, false},
    ReportStage{link::kStageVerifyFlash, kStageVerifyFlashText, false, kStageBar, kPercent, true},
    ReportStage{link::kStageVerifyNvm, kStageVerifyNvmText, false, kStageBar, kPercent, false},
    ReportStage{link::kStageWriteOptions, kStageWriteOptionsText, false, kStageBar, kPercent,
                false},
};

void ShowStage(Engine& engine, int c, const ReportStage& stage, const ProgressReport& report) {
    GaugeState g = engine.gauge(c);
    // Example: step 10 of 64 gives maximum 64 and position 12. Only step 0 writes the line, so a
    // unit whose step 0 report is lost shows the bar moving without it.
    if (stage.stepped) {
        g.maximum = report.steps;
        g.position = report.step + kStepBarBase;
    } else {
        g.maximum = stage.maximum;
        g.position = stage.position;
    }
    // A row without blue keeps the present colour rather than resetting it.
    if (stage.blue) g.colour = GaugeColour::Blue;
    engine.SetGauge(c, g);
    // A stepped stage reports every step; its line is written once.
    if (!stage.stepped || report.step == 0) engine.ChannelMessage(stage.text, c);
}

void FinishPart(Engine& engine, logging::PartCounters& totals, FinishedPartHook& hook, int c,
                std::uint8_t result) {
    const bool good = result == link::kReportResultGood;
    // Counting comes first, because the count line and the hook below both read the channel's
    // updated numbers. The totals are likewise raised before the hook, which prints them.
    engine.CountOfflinePart(c, good);
    const ChannelOperation& op = std::as_const(engine).channel(c).operation;
    logging::CountFinishedPart(totals, result);
    engine.ChannelMessage(CompletionLine(result), c);
    engine.ChannelMessage(OfflineCountLine(op.offlineOkCount, op.offlineFailCount), c);
    hook.partFinished({c, result, op.offlineOkCount, op.offlineFailCount});
    GaugeState g = engine.gauge(c);
    g.colour = good ? GaugeColour::Blue : GaugeColour::Red;
    // The bar is filled for a failed part too; only the colour tells them apart.
    g.position = g.maximum;
    engine.SetGauge(c, g);
}

} // namespace

std::optional<ProgressReport> DecodeProgressReport(std::span<const std::uint8_t> packet) {
    return link::ReadProgressReport(packet);
}

// Returns null for an unknown stage. The completed stage has no row either, so it must be handled
// before this lookup.
const ReportStage* FindReportStage(std::uint8_t stage) {
    for (const ReportStage& s : kStages)
        if (s.stage == stage) return &s;
    return nullptr;
}

std::string CompletionLine(std::uint8_t result) {
    std::string line(kCompletedPrefix);
    if (result == link::kReportResultGood) return line.append(kCompletedGood);
    constexpr char kHex[] = "0123456789abcdef";
    std::string failed(kCompletedFailedFormat);
    // Replaces the five characters of the placeholder with two digits: 0x1a gives "1a" and 0x05
    // gives "05". The format text must contain "%0.2x", or replace throws.
    failed.replace(failed.find("%0.2x"), 5, {kHex[result >> 4], kHex[result & 0xF]});
    return line.append(failed);
}

std::string OfflineCountLine(std::int32_t ok, std::int32_t ng) {
    return "OK=" + std::to_string(ok) + ", NG=" + std::to_string(ng) + ".";
}

void HandleProgressReport(Engine& engine, logging::PartCounters& totals, FinishedPartHook& hook,
                          int c, std::span<const std::uint8_t> packet) {
    if (c < 0 || c >= static_cast<int>(link::kMaxChannels)) return;
    const auto report = DecodeProgressReport(packet);
    if (!report) return;
    if (report->stage == link::kStageCompleted) {
        FinishPart(engine, totals, hook, c, report->result);
        return;
    }
    if (const ReportStage* stage = FindReportStage(report->stage))
        ShowStage(engine, c, *stage, *report);
}

} // namespace korvel::operations
