/*
 * Converts progress reports to and from their eight-byte form, where a check byte makes the
 * wrapping byte sum zero; the reader tests that same sum before it takes any field.
 */
#include "link/progress_report.h"

#include "link/byte_order.h"

namespace korvel::link {

namespace {

std::uint8_t ByteSum(std::span<const std::uint8_t> bytes) {
    std::uint8_t sum = 0;
    for (const std::uint8_t b : bytes)
        sum = static_cast<std::uint8_t>(sum + b);
    return sum;
}

} // namespace

void WriteProgressReport(std::span<std::uint8_t, kReportSize> bytes, const ProgressReport& report) {
    bytes[0] = kProgressReportMarker;
    bytes[kReportStageAt] = report.stage;
    bytes[kReportResultAt] = report.result;
    PutLe16(bytes, kReportStepAt, report.step);
    PutLe16(bytes, kReportStepsAt, report.steps);
    // Cleared first so that an old value does not enter the sum. If the other bytes sum to 0x0D,
    // the check byte becomes 0xF3; for sum 0 the cast turns 0x100 into 0.
    bytes[kReportCheckAt] = 0;
    bytes[kReportCheckAt] = static_cast<std::uint8_t>(0x100 - ByteSum(bytes));
}

std::optional<ProgressReport> ReadProgressReport(std::span<const std::uint8_t> packet) {
    if (packet.size() < kReportSize) return std::nullopt;
    const auto bytes = packet.first<kReportSize>();
    if (ByteSum(bytes) != 0) return std::nullopt;
    return ProgressReport{bytes[kReportStageAt], bytes[kReportResultAt],
                          GetLe16(bytes, kReportStepAt), GetLe16(bytes, kReportStepsAt)};
}

} // namespace korvel::link
