#pragma once
// The chip records of a command-line run in the production store: each
// record the run makes is handed to a RecordWriter (its own thread and
// connection), so the units never wait for the database. While it cannot be
// reached the records wait in a spool beside it and the run says so once.

#include <memory>
#include <optional>

#include "app/cli/cli_command.h"
#include "logging/chip_record.h"
#include "production/production_record.h"
#include "production/record_writer.h"

namespace korvel::app::cli {

extern const CliOption kStationOption;

// --station, else the host's name.
std::string StationName(const CliArguments& arguments);

class CliRecordStore {
public:
    // `runId`: the ledger's run, when serial numbers are given on line.
    CliRecordStore(const CliArguments& arguments, CliIo& io, std::optional<std::int64_t> runId);
    // Drains (bounded) and prints what is left to say.
    ~CliRecordStore();
    CliRecordStore(const CliRecordStore&) = delete;
    CliRecordStore& operator=(const CliRecordStore&) = delete;

    void Hand(const logging::ChipRecord& record);
    // Waits for the records to be in the database or the spool; prints the
    // notices. False when a record could be kept in neither.
    bool Finish();

private:
    void PrintNotices();

    CliIo& io_;
    production::RecordPlace place_;
    std::unique_ptr<production::RecordWriter> writer_;
    bool finished_ = false;
};

} // namespace korvel::app::cli
