#include "operations/steps/offline_parts.h"

#include "images/serial_number_text.h"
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
    if (job == nullptr || c < 0 || c >= static_cast<int>(link::kMaxChannels)) return;
    const Engine& engine = session_.engine();
    downloads_.ended(c, *job, engine.channel(c).link.portName, engine.channel(c).operation.unit);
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
    // The unit and job of the download the unit holds (this process made
    // it, or the store named the port's last); else what is loaded is taken
    // for the job; with no chip or image loaded it is not known here, and is
    // left out.
    const bool good = part.result == link::kReportResultGood;
    if (const store::DownloadRecord* download = downloads_.held(part.channel)) {
        TakeFromDownload(record, *download);
        if (good)
            if (const auto number = downloads_.TakeGoodPartNumber(part.channel)) {
                record.serialNumber = images::FormatSerialNumber(*number, false);
                record.serialSeries = download->series;
            }
    } else {
        if (state.chip.chipSelected) record.chip = state.chip.name;
        if (state.image.imageLoaded) {
            record.image = state.imagePath.empty() ? state.productName : state.imagePath;
            record.imageSha256 = state.imageSha256;
            record.flashCrc = state.image.flashCrc;
            record.flashAcc = state.image.flashAcc;
        }
    }
    record.resultCode = part.result;
    record.good = good;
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
