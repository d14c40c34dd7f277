#include "operations/steps/offline_parts.h"

#include "images/sha256.h"
#include "operations/commands/job.h"
#include "operations/engine/result_codes.h"
#include "operations/logs/log_files.h"
#include "operations/session.h"

namespace korvel::operations {

void OfflineParts::setRecords(RecordClock* clock, ChipRecords::Sink sink) {
    clock_ = clock;
    sink_ = std::move(sink);
    startedMs_.fill(std::nullopt);
}

void OfflineParts::noteDownloaded(int c, std::shared_ptr<const Job> job) {
    if (c >= 0 && c < static_cast<int>(link::kMaxChannels))
        downloaded_[static_cast<std::size_t>(c)] = std::move(job);
}

void OfflineParts::handleProgressReport(int c, std::span<const std::uint8_t> packet) {
    if (c < 0 || c >= static_cast<int>(link::kMaxChannels)) return;
    const auto report = DecodeProgressReport(packet);
    if (report && listener_) listener_(c);
    if (report && report->stage == link::kStageInitialise && clock_ != nullptr)
        startedMs_[static_cast<std::size_t>(c)] = clock_->steadyMs();
    HandleProgressReport(session_.engine(), session_.runLogs().counters(), *this, c, packet);
}

void OfflineParts::partFinished(const FinishedPart& part) {
    RunLogs& logs = session_.runLogs();
    Engine& engine = session_.engine();
    if (logs.started()) {
        RunFinishedPart(engine.log(), logs.counters(), engine.clock(), logs.folders(),
                        engine.surface());
    } else {
        // No log folder (the command line): the totals line, and no snapshot.
        engine.PlainLine(logging::FinishedPart(logs.counters()).totalsLine);
    }

    auto& started = startedMs_[static_cast<std::size_t>(part.channel)];
    const std::optional<std::uint64_t> startMs = std::exchange(started, std::nullopt);
    if (!sink_ || clock_ == nullptr) return;
    const ApplicationState& state = session_.state();
    logging::ChipRecord record;
    record.time = clock_->localTime();
    record.channel = part.channel + 1;
    record.operation = kOfflineOperationName;
    record.port = std::as_const(engine).channel(part.channel).link.portName;
    record.unit = std::as_const(engine).channel(part.channel).operation.unit;
    // The job this run downloaded into the unit; else what is loaded is taken
    // for it; with no chip or image loaded the job is not known here, and is
    // left out.
    if (const Job* job = downloaded_[static_cast<std::size_t>(part.channel)].get()) {
        record.chip = job->chip.name;
        record.image = job->imagePath.empty() ? job->productName : job->imagePath;
        record.imageSha256 = job->imageSha256;
        record.flashCrc = job->checksums.flashCrc;
        record.flashAcc = job->checksums.flashAcc;
        record.jobHash = images::HexDigest(job->hash);
        if (job->settings.includeNvm) {
            record.nvmCrc = job->checksums.nvmCrc;
            record.nvmAcc = job->checksums.nvmAcc;
        }
    } else if (state.chip.chipSelected) {
        record.chip = state.chip.name;
    }
    if (downloaded_[static_cast<std::size_t>(part.channel)] == nullptr && state.image.imageLoaded) {
        record.image = state.imagePath.empty() ? state.productName : state.imagePath;
        record.imageSha256 = state.imageSha256;
        record.flashCrc = state.image.flashCrc;
        record.flashAcc = state.image.flashAcc;
    }
    record.resultCode = part.result;
    record.good = part.result == link::kReportResultGood;
    record.resultMessage = ResultMessage(part.result);
    // A chip whose first report came before the port was opened has no
    // known start: its duration is left out rather than made up.
    record.durationMs.reset();
    if (startMs) {
        const std::uint64_t now = clock_->steadyMs();
        record.durationMs = now >= *startMs ? now - *startMs : 0;
    }
    sink_(record);
}

} // namespace korvel::operations
