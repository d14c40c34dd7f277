#include "app/cli/record_store.h"

#include <ostream>

#include "app/cli/store_options.h"
#include "app/production_database.h"
#include "store/process_alive.h"

namespace korvel::app::cli {

const CliOption kStationOption{"--station", "NAME",
                               "The station the chip records name (default: the host's name)"};

std::string StationName(const CliArguments& arguments) {
    if (arguments.has(kStationOption.name)) return arguments.last(kStationOption.name);
    return store::ThisHostName();
}

namespace {

production::RecordPath::RecordFile AppendTo(logging::RecordFile* file) {
    if (file == nullptr) return {};
    return [file](const logging::ChipRecord& record) -> production::RecordFileOutcome {
        if (file->Append(record)) return {};
        return {false, logging::RecordFileErrorText(*file)};
    };
}

} // namespace

CliRecordStore::CliRecordStore(const CliArguments& arguments, CliIo& io, std::string command,
                               std::optional<std::int64_t> runId, logging::RecordFile* file)
    : io_(io), command_(std::move(command)),
      path_(RecordWriterOptionsFor(DatabaseUrl(arguments)),
            ThisRecordPlace(StationName(arguments), runId), AppendTo(file)) {}

CliRecordStore::~CliRecordStore() {
    Finish();
}

void CliRecordStore::Hand(const logging::ChipRecord& record) {
    const production::RecordFileOutcome outcome = path_.Record(record);
    if (!outcome.written)
        io_.err << "korvel-qmt-cli: " << command_ << ": channel " << record.channel << ": "
                << outcome.text << std::endl;
    PrintNotices();
}

bool CliRecordStore::Finish() {
    const bool kept = path_.Finish();
    PrintNotices();
    return kept;
}

void CliRecordStore::PrintNotices() {
    const std::vector<std::string> notices = path_.TakeNotices();
    for (const std::string& line : notices)
        io_.out << line << "\n";
    if (!notices.empty()) io_.out.flush();
}

} // namespace korvel::app::cli
