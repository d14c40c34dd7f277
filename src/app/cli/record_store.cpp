#include "app/cli/record_store.h"

#include <ostream>

#include "app/cli/store_options.h"
#include "app/production_database.h"
#include "store/process_alive.h"

#ifndef KORVEL_PROGRAM_VERSION
#define KORVEL_PROGRAM_VERSION ""
#endif

namespace korvel::app::cli {

const CliOption kStationOption{"--station", "NAME",
                               "The station the chip records name (default: the host's name)"};

std::string StationName(const CliArguments& arguments) {
    if (arguments.has(kStationOption.name)) return arguments.last(kStationOption.name);
    return store::ThisHostName();
}

CliRecordStore::CliRecordStore(const CliArguments& arguments, CliIo& io,
                               std::optional<std::int64_t> runId)
    : io_(io) {
    place_.station = StationName(arguments);
    if (std::string login = store::ThisLoginName(); !login.empty())
        place_.operatorName = std::move(login);
    if (const std::string_view version = KORVEL_PROGRAM_VERSION; !version.empty())
        place_.programVersion = std::string(version);
    place_.runId = runId;
    const std::string url = DatabaseUrl(arguments);
    operations::RecordWriterOptions options;
    options.openStore = [url] { return store::OpenProductionStore(url); };
    options.spoolPath = operations::DefaultSpoolPath(url, ApplicationDataFolder());
    writer_ = std::make_unique<operations::RecordWriter>(std::move(options));
}

CliRecordStore::~CliRecordStore() {
    Finish();
}

void CliRecordStore::Hand(const logging::ChipRecord& record) {
    writer_->Hand(operations::ProductionRecordOf(record, place_));
    PrintNotices();
}

bool CliRecordStore::Finish() {
    if (finished_) return true;
    finished_ = true;
    const bool drained = writer_->Drain();
    PrintNotices();
    const operations::RecordWriter::Counts counts = writer_->counts();
    return drained && counts.stored + counts.spooled >= counts.handed;
}

void CliRecordStore::PrintNotices() {
    const std::vector<std::string> notices = writer_->TakeNotices();
    for (const std::string& line : notices)
        io_.out << line << "\n";
    if (!notices.empty()) io_.out.flush();
}

} // namespace korvel::app::cli
