#pragma once
// Where every chip record of a run goes, the same for the window and the
// command line: first the run's records file (when the front end keeps one),
// then the production store through a RecordWriter, with what every record
// of the run shares (station, operator, version, the ledger's run). A front
// end adds only what is its own: where the notices are shown.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "logging/chip_record.h"
#include "production/production_record.h"
#include "production/record_writer.h"
#include "production/uid_repeats.h"

namespace korvel::production {

// What appending a record to a records file did.
struct RecordFileOutcome {
    bool written = true;
    std::string text; // for the operator: the record went elsewhere, or nowhere
};

class RecordPath {
public:
    using RecordFile = std::function<RecordFileOutcome(const logging::ChipRecord& record)>;

    RecordPath(RecordWriterOptions writer, RecordPlace place, RecordFile file = {});
    RecordPath(const RecordPath&) = delete;
    RecordPath& operator=(const RecordPath&) = delete;

    // The records file first, then the store's writer (which never waits for
    // the database). The file's outcome is returned.
    RecordFileOutcome Record(const logging::ChipRecord& record);
    // A download into a unit that ended well, made at `time`: to the store's
    // writer, with what every record of the run shares. Returns its key.
    std::string RecordDownload(const logging::LocalTime& time, store::DownloadRecord download);

    // The writer's notices, each said once.
    std::vector<std::string> TakeNotices();
    // The chips whose UID was seen before, each once: a repeat within the
    // run as soon as its record is made, one the store holds when the
    // writer's thread finds it.
    std::vector<UidRepeat> TakeUidRepeats();

    // Waits at most `wait` for every record to be in the database or the
    // spool. True when every record handed over is kept in one of them (and
    // none was lost to its records file).
    bool Finish(std::chrono::milliseconds wait = std::chrono::seconds(10));

    const RecordPlace& place() const { return place_; }
    // The ledger's run of the records to come (the window opens its ledger
    // after its record path).
    void setRunId(std::optional<std::int64_t> runId) { place_.runId = runId; }
    RecordWriter::Counts counts() const { return writer_->counts(); }

private:
    RecordPlace place_;
    RecordFile file_;
    std::unique_ptr<RecordWriter> writer_;
    RunUids runUids_;
    std::vector<UidRepeat> repeats_;             // found, not yet taken
    std::set<std::pair<int, std::string>> said_; // channel and UID of each repeat found
    bool fileLost_ = false;
    bool finished_ = false;
    bool kept_ = true;
};

} // namespace korvel::production
