#pragma once
// The chips the units finish on their own after a download: every report
// goes to the progress-report handler, and every finished chip is counted
// in the run's totals (totals line, snapshot every 2000 parts) and recorded
// like a chip finished on line. The session plugs it into its engine.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "link/protocol.h"
#include "logging/chip_record.h"
#include "operations/engine/engine_events.h"
#include "operations/steps/chip_records.h"
#include "operations/steps/progress_reports.h"
#include "operations/steps/unit_downloads.h"

namespace korvel::operations {

class Session;
struct Job;

// The record's "operation" of a chip finished off line.
inline constexpr std::string_view kOfflineOperationName = "offline";

class OfflineParts final : public ProgressReports, private FinishedPartHook {
public:
    explicit OfflineParts(Session& session) : session_(session) {}
    OfflineParts(const OfflineParts&) = delete;
    OfflineParts& operator=(const OfflineParts&) = delete;

    // Where the records of finished chips go; without a sink none is made.
    // The clock gives their time and, from the chip's first report to its
    // last, their duration.
    void setRecords(RecordClock* clock, ChipRecords::Sink sink);
    // Told of every report whose check byte is right, before it is handled
    // (a front end waiting for the units to fall quiet).
    void setReportListener(std::function<void(int channel)> listener) {
        listener_ = std::move(listener);
    }

    void handleProgressReport(int channel, std::span<const std::uint8_t> packet) override;

    // The unit on `channel` now holds `job` (its download ended well): the
    // download is recorded (UnitDownloads' sink), and the unit's chips are
    // recorded with that unit and that job's chip, image, SHA-256, checksums
    // and hash, the same job its chips on line name, whatever is loaded later.
    void noteDownloaded(int channel, std::shared_ptr<const Job> job);
    // What each channel's unit holds; a front end that collects results of
    // a download another process made tells it here (UnitDownloads::hold).
    UnitDownloads& downloads() { return downloads_; }

private:
    void partFinished(const FinishedPart& part) override;

    Session& session_;
    RecordClock* clock_ = nullptr;
    ChipRecords::Sink sink_;
    std::function<void(int channel)> listener_;
    // When each channel's chip in progress reported its first stage.
    std::array<std::optional<std::uint64_t>, link::kMaxChannels> startedMs_{};
    UnitDownloads downloads_;
};

} // namespace korvel::operations
