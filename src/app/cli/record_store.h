#pragma once
// The chip records of a command-line run: each goes the one record path of
// the program (production::RecordPath): the --records file when given, then
// the production store off the units' path, or its spool while the database
// cannot be reached. The command line adds where its notices go.

#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/cli_command.h"
#include "logging/chip_record.h"
#include "operations/steps/chip_records.h"
#include "production/record_path.h"

namespace korvel::operations {
class Session;
}

namespace korvel::app::cli {

class CliSession;

extern const CliOption kStationOption;

// --station, else the host's name.
std::string StationName(const CliArguments& arguments);

// How long the end of a run waits for the database: a run stopped by a
// signal ends within a second whatever the database does.
std::chrono::milliseconds StopWait(const CliSession& run);

class CliRecordStore {
public:
    // `runId`: the ledger's run, when serial numbers are given on line.
    // `file`: the --records file, or null; `command` names the command in
    // the lines that say a record was not written there.
    CliRecordStore(const CliArguments& arguments, CliIo& io, std::string command,
                   std::optional<std::int64_t> runId, logging::RecordFile* file);
    // Drains (bounded) and prints what is left to say.
    ~CliRecordStore();
    CliRecordStore(const CliRecordStore&) = delete;
    CliRecordStore& operator=(const CliRecordStore&) = delete;

    void Hand(const logging::ChipRecord& record);
    // While the returned guard lives, every download into a unit that ends
    // well goes to the store (the records' way); its key is what the unit's
    // off-line records name.
    [[nodiscard]] std::shared_ptr<void> RecordDownloads(operations::Session& session,
                                                        operations::RecordClock& clock);
    // Waits for the records to be in the database or the spool; prints the
    // notices. False when a record was lost: kept in neither, or not written
    // to the --records file.
    // A stopped run waits less: what the database has not taken by then goes
    // to the spool.
    bool Finish(std::chrono::milliseconds wait = std::chrono::seconds(10));

    // The run's chips whose UID was seen before (complete after Finish).
    const std::vector<production::UidRepeat>& uidRepeats() const { return uidRepeats_; }

private:
    void PrintNotices();

    CliIo& io_;
    std::string command_;
    production::RecordPath path_;
    QTimer noticeTimer_;
    bool finished_ = false;
    bool kept_ = true;
    std::vector<production::UidRepeat> uidRepeats_;
};

} // namespace korvel::app::cli
