/*
 * Sends each chip record to the optional records file and then to the store's writer, and gathers
 * repeated chip UIDs from both the run itself and the writer. One set of channel and UID pairs
 * filters both sources, so a repeat is reported once whichever finds it first. Finish settles
 * whether the records were kept.
 */
#include "production/record_path.h"

#include <utility>

namespace korvel::production {

RecordPath::RecordPath(RecordWriterOptions writer, RecordPlace place, RecordFile file)
    : place_(std::move(place)), file_(std::move(file)),
      writer_(std::make_unique<RecordWriter>(std::move(writer))) {}

RecordFileOutcome RecordPath::Record(const logging::ChipRecord& record) {
    RecordFileOutcome outcome;
    if (file_) outcome = file_(record);
    // Without a records file the default outcome counts as written. Once set, the flag stays, and
    // Finish returns false from then on.
    if (!outcome.written) fileLost_ = true;
    store::ChipRecord stored = ProductionRecordOf(record, place_);
    // The run's own check needs the stored record, so it comes before the move into the writer.
    if (std::optional<UidRepeat> repeat = runUids_.Note(stored))
        if (said_.emplace(repeat->channel, repeat->chipUid).second)
            repeats_.push_back(std::move(*repeat));
    writer_->Hand(std::move(stored));
    return outcome;
}

std::vector<UidRepeat> RecordPath::TakeUidRepeats() {
    for (UidRepeat& repeat : writer_->TakeUidRepeats())
        if (said_.emplace(repeat.channel, repeat.chipUid).second)
            repeats_.push_back(std::move(repeat));
    return std::exchange(repeats_, {});
}

std::string RecordPath::RecordDownload(const logging::LocalTime& time,
                                       store::DownloadRecord download) {
    // The time and run fields are overwritten here, whatever the caller put in them.
    download.timeUtcMs = UtcMsOf(time);
    download.utcOffsetMinutes = time.utcOffsetSeconds / 60;
    download.station = place_.station;
    download.operatorName = place_.operatorName;
    download.programVersion = place_.programVersion;
    download.runId = place_.runId;
    return writer_->Hand(std::move(download));
}

std::vector<std::string> RecordPath::TakeNotices() {
    return writer_->TakeNotices();
}

bool RecordPath::Finish(std::chrono::milliseconds wait) {
    // Only the first call drains and counts; later calls ignore wait and reuse that result.
    if (!finished_) {
        finished_ = true;
        const bool drained = writer_->Drain(wait);
        const RecordWriter::Counts counts = writer_->counts();
        kept_ = drained && counts.stored + counts.spooled >= counts.handed;
    }
    return kept_ && !fileLost_;
}

} // namespace korvel::production
