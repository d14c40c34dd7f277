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

CliRecordStore::CliRecordStore(const CliArguments& arguments, CliIo& io,
                               std::optional<std::int64_t> runId)
    : io_(io), place_(ThisRecordPlace(StationName(arguments), runId)),
      writer_(std::make_unique<production::RecordWriter>(
          RecordWriterOptionsFor(DatabaseUrl(arguments)))) {}

CliRecordStore::~CliRecordStore() {
    Finish();
}

void CliRecordStore::Hand(const logging::ChipRecord& record) {
    writer_->Hand(production::ProductionRecordOf(record, place_));
    PrintNotices();
}

bool CliRecordStore::Finish() {
    if (finished_) return true;
    finished_ = true;
    const bool drained = writer_->Drain();
    PrintNotices();
    const production::RecordWriter::Counts counts = writer_->counts();
    return drained && counts.stored + counts.spooled >= counts.handed;
}

void CliRecordStore::PrintNotices() {
    const std::vector<std::string> notices = writer_->TakeNotices();
    for (const std::string& line : notices)
        io_.out << line << "\n";
    if (!notices.empty()) io_.out.flush();
}

} // namespace korvel::app::cli
